#include <memory>
#include <optional>

#include "platform/line.h"

namespace yulden {
namespace {

// No caller on a line: the carrier never drops, sends vanish, nothing comes.
class NullLine : public Line {
 public:
  void Open(const LineSettings&) override {}
  void Close() override {}
  bool CarrierLost() override { return false; }
  std::optional<std::uint8_t> ReadByte() override { return std::nullopt; }
  Sent Send(std::string_view bytes) override { return {bytes.size()}; }
};

}  // namespace

std::unique_ptr<Line> MakeNullLine() { return std::make_unique<NullLine>(); }

}  // namespace yulden
