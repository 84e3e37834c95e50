// Any bytes as YULDEN.DTE and any player: the stamp read is the player's
// four bytes (0 when the file does not hold them whole), a stamp written
// reads back, and no other byte of the file changes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hostfiles/day_stamps.h"
#include "tests/fuzz/scratch_dir.h"

namespace {

std::int32_t LittleEndian(std::string_view four) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(four[i]);
  return static_cast<std::int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace yulden;
  if (size < 2) return 0;
  // Never destroyed: the run's files it holds would be let go at the exit,
  // after the machine's identity they ask for is gone.
  static fuzz::QuietFileUser& user = *new fuzz::QuietFileUser;
  const int player = (data[0] | data[1] << 8) % 700;
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  fuzz::PutScratchFile("YULDEN.DTE", bytes);
  const std::string& dir = fuzz::ScratchDir();

  const std::size_t offset = static_cast<std::size_t>(player) * 4;
  const std::int32_t expected =
      offset + 4 <= bytes.size() ? LittleEndian(std::string_view(bytes).substr(offset, 4)) : 0;
  if (ReadDayStamp(user, dir, player) != expected) std::abort();

  const DayNumber written = expected ^ 0x5A5A5A5A;
  LockedDayStamp(user, dir, player).Write(written);
  if (ReadDayStamp(user, dir, player) != written) std::abort();
  std::string after = fuzz::GetFile(dir + "YULDEN.DTE");
  if (after.size() != std::max(bytes.size(), offset + 4)) std::abort();
  // Outside the player's four bytes: the old bytes, and zeros where the
  // file grew.
  std::string before = bytes;
  before.resize(after.size(), '\0');
  after.replace(offset, 4, before, offset, 4);
  if (after != before) std::abort();
  return 0;
}
