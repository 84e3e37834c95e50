#pragma once

#include <functional>
#include <string_view>
#include <utility>

namespace yulden {

// The program's own writer on the local screen, with a colour of its own.
// The caller never sees it. Used for the status line, the usage screen, the
// installer and the last messages only the sysop can read. What it writes
// goes to `write`: the door's output for the local screen.
class DirectScreen {
 public:
  using Writer = std::function<void(std::string_view)>;
  explicit DirectScreen(Writer write) : write_(std::move(write)) {}

  void SetColor(int fg, int bg);  // fg 0..31 (16 and up blink), bg 0..15
  void MoveTo(int row, int col);
  void Print(std::string_view text);      // at the cursor, in the colour
  void PrintLine(std::string_view text);  // text and a line break
  void NewLine();
  void Clear();  // whole screen, cursor home
  void HideCursor();
  void ShowCursor();
  // Writes at (row, col) with the terminal's cursor and attributes saved and
  // restored, so the console stream goes on where it was.
  void WriteAt(int row, int col, std::string_view text);

 private:
  Writer write_;
  int fg_ = 7;
  int bg_ = 0;
};

}  // namespace yulden
