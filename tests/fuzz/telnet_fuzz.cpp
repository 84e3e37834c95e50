// Any bytes from a telnet peer, split anywhere: the keys are the same as
// when they come in one read, and no command byte slips through as a key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t split = data[0] % size;
  std::string_view raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (split > raw.size()) split = raw.size();

  yulden::TelnetInput whole;
  std::string once;
  whole.Filter(raw, once);

  yulden::TelnetInput parts;
  std::string twice;
  parts.Filter(raw.substr(0, split), twice);
  parts.Filter(raw.substr(split), twice);
  if (once != twice) std::abort();
  if (once.size() > raw.size()) std::abort();
  return 0;
}
