#pragma once

#include <string>
#include <string_view>

namespace yulden {

// The ANSI sequences that the program sends, to the caller and to the local
// screen: written here once.
namespace ansi {
inline constexpr std::string_view kReset = "\x1b[0m";
inline constexpr std::string_view kClearScreen = "\x1b[2J";
// Asks the terminal where its cursor is; it answers ESC [ row ; column R.
inline constexpr std::string_view kCursorReportRequest = "\x1b[6n";
inline constexpr std::string_view kCursorHome = "\x1b[H";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// Save and restore the cursor with its attributes.
inline constexpr std::string_view kSaveCursor =
    "\x1b"
    "7";
inline constexpr std::string_view kRestoreCursor =
    "\x1b"
    "8";
}  // namespace ansi

// The Door console's colour sequence for foreground fg (0 to 31, 16 and up
// blink) on background bg (0 to 7): reset, then bright and blink as needed,
// then both colours; grey on black is the bare reset and black on grey
// reverse video. Empty when either colour is out of range.
std::string AnsiColorSequence(int fg, int bg);

// The direct screen's colour sequence, every attribute spelled out:
// foreground 0 to 31, background 0 to 15 (8 and up the bright backgrounds).
// Empty when either colour is out of range.
std::string AnsiFullColorSequence(int fg, int bg);

// Places the cursor at (row, col), counted from 1.
std::string AnsiCursorTo(int row, int col);

}  // namespace yulden
