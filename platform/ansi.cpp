/*
 * Turns palette colours and cursor positions into ANSI escape sequences. Both colour functions
 * share one digit table and begin with a reset, so attributes set earlier don't carry over.
 */
#include "platform/ansi.h"

#include <array>

namespace yulden {
namespace {

// ANSI colour digits of the PC palette colours 0 to 7 (blue first there,
// red first in ANSI).
constexpr std::array<char, 8> kAnsiDigit = {'0', '4', '2', '6', '1', '5', '3', '7'};

}  // namespace

std::string AnsiColorSequence(int fg, int bg) {
  if (fg < 0 || bg < 0 || fg > 31 || bg > 7) return "";
  std::string body;
  if (fg == 7 && bg == 0) {
    body = "0";
  } else if (fg == 0 && bg == 7) {
    body = "0;7";
  } else {
    // Takes off 16 for blink, then 8 for bright: 28 leaves 12, then 4, whose digit is 1, giving
    // 0;1;5;31;40 on black.
    int colour = fg;
    bool blink = colour >= 16;
    if (blink) colour -= 16;
    bool bright = colour >= 8;
    if (bright) colour -= 8;
    body = "0;";
    if (bright) body += "1;";
    if (blink) body += "5;";
    body += {'3', kAnsiDigit[static_cast<std::size_t>(colour)], ';', '4',
             kAnsiDigit[static_cast<std::size_t>(bg)]};
  }
  return "\x1b[" + body + "m";
}

std::string AnsiFullColorSequence(int fg, int bg) {
  if (fg < 0 || bg < 0 || fg > 31 || bg > 15) return "";
  std::string s = "\x1b[0";
  if (fg & 8) s += ";1";
  if (fg >= 16) s += ";5";
  s += ";3";
  s += kAnsiDigit[fg & 7];
  // Bright backgrounds are 100 to 107: 13 gives ;10 and then digit 5, so 105.
  s += bg >= 8 ? ";10" : ";4";
  s += kAnsiDigit[bg & 7];
  s += 'm';
  return s;
}

std::string AnsiCursorTo(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

}  // namespace yulden
