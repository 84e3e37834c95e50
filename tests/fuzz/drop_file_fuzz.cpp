// Any bytes as a drop file: a DropInfo or a clear fault, never a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "hostfiles/drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    yulden::DropInfo info = yulden::ParseDropFile(text);
    (void)yulden::TimeLimitSeconds(info);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
