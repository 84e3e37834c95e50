#include <memory>

#include "platform/line.h"

namespace yulden {
namespace {

// No caller on a line: the carrier never drops, sends vanish, nothing comes.
class NullLine : public Line {
 public:
  void SerialOpen(LineSettings&) override {}
  void SerialClose() override {}
  bool SerialCarrierLost() override { return false; }
  bool SerialDataWaiting() override { return false; }
  std::uint8_t SerialReadByte() override { return 0; }
  std::size_t SerialSend(std::string_view bytes) override { return bytes.size(); }
};

}  // namespace

std::unique_ptr<Line> MakeNullLine() { return std::make_unique<NullLine>(); }

}  // namespace yulden
