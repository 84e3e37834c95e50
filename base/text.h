#pragma once

#include <string>
#include <string_view>

namespace yulden {

// A copy without leading and trailing characters of codes 0 to 32.
std::string TrimText(std::string_view text);
// Only the letters a to z change.
std::string UpperAscii(std::string_view text);
// Without codes 0 to 31 and 127: names from files are shown this way so a
// crafted name cannot send commands to a terminal.
std::string WithoutControls(std::string_view text);

}  // namespace yulden
