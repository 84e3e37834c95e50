#include "door/direct_screen.h"

#include <string>

#include "door/local_terminal.h"

namespace yulden {
namespace {

// PC palette order (blue first) to ANSI colour digits (red first).
constexpr char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

std::string Sgr(int fg, int bg) {
  std::string s = "\x1b[0";
  if (fg & 8) s += ";1";
  if (fg >= 16) s += ";5";
  s += ";3";
  s += kAnsiDigit[fg & 7];
  s += bg >= 8 ? ";10" : ";4";
  s += kAnsiDigit[bg & 7];
  s += 'm';
  return s;
}

std::string CursorTo(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

}  // namespace

void DirectScreen::SetColor(int fg, int bg) {
  if (fg < 0 || fg > 31 || bg < 0 || bg > 15) return;
  fg_ = fg;
  bg_ = bg;
}

void DirectScreen::MoveTo(int row, int col) { terminal_.Write(CursorTo(row, col)); }

void DirectScreen::Print(std::string_view text) {
  std::string out = Sgr(fg_, bg_);
  out.append(text);
  terminal_.Write(out);
}

void DirectScreen::PrintLine(std::string_view text) {
  std::string out = Sgr(fg_, bg_);
  out.append(text);
  out += "\r\n";
  terminal_.Write(out);
}

void DirectScreen::NewLine() { terminal_.Write("\r\n"); }

void DirectScreen::Clear() { terminal_.Write(Sgr(fg_, bg_) + "\x1b[2J\x1b[H"); }

void DirectScreen::HideCursor() { terminal_.Write("\x1b[?25l"); }

void DirectScreen::ShowCursor() { terminal_.Write("\x1b[?25h"); }

void DirectScreen::WriteAt(int row, int col, std::string_view text) {
  // ESC 7 / ESC 8 save and restore the cursor and its attributes, so the
  // console stream goes on in its own place and colour.
  std::string out = "\x1b" "7" + CursorTo(row, col) + Sgr(fg_, bg_);
  out.append(text);
  out += "\x1b" "8";
  terminal_.Write(out);
}

}  // namespace yulden
