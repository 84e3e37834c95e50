#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace yulden {

// The lines of a text, without their line ends.
using Lines = std::vector<std::string>;

// A copy without leading and trailing characters of codes 0 to 32.
std::string TrimText(std::string_view text);
// Only the letters a to z change.
std::string UpperAscii(std::string_view text);
// Only the letters A to Z change.
std::string LowerAscii(std::string_view text);
// The same text without regard to ASCII letter case (only A to Z and a to z
// match each other).
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);
// Without codes 0 to 31 and 127: names from files are shown this way so a
// crafted name cannot send commands to a terminal.
std::string WithoutControls(std::string_view text);
// Codes 0 to 31 and 127 written as \x and two hexadecimal digits (ESC as
// \x1B), so that a text bound for a log can neither send commands to the
// terminal that shows the log nor be cut short by a NUL.
std::string VisibleControls(std::string_view text);
// A number as a printed amount: one leading blank (or the minus sign in its
// place) and the decimal digits.
std::string PrintedNumber(long long n);

}  // namespace yulden
