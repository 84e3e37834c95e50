// Any bytes from the local terminal: every call either takes a key or
// consumes bytes, so reading keys always comes to an end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/terminal_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string pending(reinterpret_cast<const char*>(data), size);
  while (!pending.empty()) {
    std::size_t before = pending.size();
    std::string key = yulden::TakeKey(pending, false);
    if (key.size() > 2) std::abort();
    if (pending.size() >= before) std::abort();  // no progress: a reader would spin
  }
  return 0;
}
