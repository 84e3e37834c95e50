/*
 * Builds the escape sequences and text of each call into one string for the writer; the colour is
 * kept here and sent again with every text, because the console stream changes the terminal's
 * colour in between.
 */
#include "door/direct_screen.h"

#include <string>

#include "platform/ansi.h"

namespace yulden {

void DirectScreen::SetColor(int fg, int bg) {
  // One bad value rejects the pair: SetColor(32, 0) leaves the old foreground and background both
  // in place.
  if (fg < 0 || fg > 31 || bg < 0 || bg > 15) return;
  fg_ = fg;
  bg_ = bg;
}

void DirectScreen::MoveTo(int row, int col) { write_(AnsiCursorTo(row, col)); }

void DirectScreen::Print(std::string_view text) {
  std::string out = AnsiFullColorSequence(fg_, bg_);
  out.append(text);
  write_(out);
}

void DirectScreen::PrintLine(std::string_view text) {
  std::string out = AnsiFullColorSequence(fg_, bg_);
  out.append(text);
  out += "\r\n";
  write_(out);
}

void DirectScreen::NewLine() { write_("\r\n"); }

void DirectScreen::Clear() {
  // The colour goes first so that terminals which erase with the current background use it.
  std::string out = AnsiFullColorSequence(fg_, bg_);
  out += ansi::kClearScreen;
  out += ansi::kCursorHome;
  write_(out);
}

void DirectScreen::HideCursor() { write_(ansi::kHideCursor); }

void DirectScreen::ShowCursor() { write_(ansi::kShowCursor); }

void DirectScreen::WriteAt(int row, int col, std::string_view text) {
  // Saving and restoring the cursor with its attributes lets the console
  // stream go on in its own place and colour.
  std::string out(ansi::kSaveCursor);
  out += AnsiCursorTo(row, col);
  out += AnsiFullColorSequence(fg_, bg_);
  out.append(text);
  out += ansi::kRestoreCursor;
  write_(out);
}

}  // namespace yulden
