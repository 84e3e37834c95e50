#pragma once

#include <string>
#include <string_view>

namespace yulden {

// The Unicode character that a PC screen shows for a code-page-437 byte.
// Codes 1 to 31 and 127 are the PC glyphs, except the controls that the
// program sends (7, 8, 10, 12, 13, 27), which stay themselves; 0 is a blank.
char32_t Cp437CodePoint(unsigned char c);

// `text` in code page 437 as UTF-8 (ANSI sequences pass unchanged).
std::string Cp437ToUtf8(std::string_view text);

// The character set of the caller's terminal: code page 437 as the program
// sends it, UTF-8 through the same table as the local screen, or asked of
// the terminal when the line opens.
enum class CallerCharset { kCp437, kUtf8, kAuto };

}  // namespace yulden
