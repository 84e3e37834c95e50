#pragma once

#include <string>

namespace yulden {

// PC scan codes of the extended keys that a terminal sends as sequences.
namespace scan {
inline constexpr char F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41,
                      F8 = 0x42, F9 = 0x43, F10 = 0x44, F11 = static_cast<char>(0x85),
                      F12 = static_cast<char>(0x86), Home = 0x47, Up = 0x48, PgUp = 0x49,
                      Left = 0x4B, Right = 0x4D, End = 0x4F, Down = 0x50, PgDn = 0x51, Ins = 0x52,
                      Del = 0x53;
}  // namespace scan

// Takes the first key off the front of `pending` (bytes read from a
// terminal) and returns it: one character, or character 0 and a scan code
// for a recognised key sequence. Backspace (127) becomes 8; an ESC that does
// not start a sequence is the Escape key. Unknown sequences are consumed and
// give no key. While `pending` holds only the beginning of a sequence and
// `more` says that the rest may still come, nothing is taken and "" is
// returned; with `more` false the beginning is read as plain keys.
// Returns "" with `pending` unchanged when it is empty.
std::string TakeKey(std::string& pending, bool more);

}  // namespace yulden
