/*
 * Makes lines over one shared state, held by reference, which must outlive the factory and its
 * lines.
 */
#include "platform/fake_line.h"

namespace yulden {

LineFactory FakeLineFactory(FakeLine::Shared& shared) {
  return [&shared](const LineSettings&) { return std::make_unique<FakeLine>(shared); };
}

}  // namespace yulden
