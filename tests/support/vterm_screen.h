#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct VTerm;

namespace yulden::e2e {

// One character cell as a PC text screen would hold it.
struct ScreenCell {
  unsigned char ch = ' ';  // the code-page-437 byte ('?' for a glyph 437 lacks)
  std::uint32_t codePoint = ' ';
  int fg = 7;  // PC colour 0-15: bold + colour counts as the bright colour
  int bg = 0;  // PC colour 0-7 (8-15 for a bright background)
  bool blink = false;
};

struct CursorPos {
  int row = 1, col = 1;
};

// An 80 by 25 ANSI terminal (libvterm) that renders what the program sent.
//
// Bytes go in and come out in code page 437: in the default mode, Feed()
// translates bytes 128 to 255 to their Unicode glyphs before libvterm sees
// them, and Text() and Cell() map the glyphs back, so tests compare with the
// very bytes the program prints. Bytes 1 to 31 and 127 become their PC glyphs
// too (the spade of byte 6, the section sign of byte 21), as a BBS caller's
// terminal shows them, except the controls bell, backspace, line feed, form
// feed, carriage return and escape; bytes 32 to 126 pass unchanged. Mode
// kUtf8 feeds UTF-8 as it is, for a local screen in a UTF-8 locale. Rows and
// columns count from 1.
class VtermScreen {
 public:
  enum class Input { kCp437, kUtf8 };
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  explicit VtermScreen(Input input = Input::kCp437);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);

  // `len` cells from (row, col) as code-page-437 bytes; empty cells are blanks.
  std::string Text(int row, int col, int len) const;
  // The whole row without its trailing blanks.
  std::string Row(int row) const;
  // The first row that contains `text`, or 0.
  int FindRow(std::string_view text) const;
  bool Contains(std::string_view text) const { return FindRow(text) != 0; }
  // Every row, trailing blanks dropped, one per line: for failure messages.
  std::string Dump() const;

  ScreenCell Cell(int row, int col) const;
  CursorPos Cursor() const;
  bool CursorVisible() const { return cursorVisible_; }

 private:
  friend struct VtermCallbacks;

  VTerm* vt_;
  Input input_;
  bool cursorVisible_ = true;
};

// The UTF-8 form of code-page-437 bytes, as Feed() gives them to libvterm.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace yulden::e2e
