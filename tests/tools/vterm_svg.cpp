// Reads what a caller's terminal received (UTF-8, ANSI colours and cursor
// placement) on standard input, lets libvterm show it on an 80 by 25
// screen, and writes that screen as an SVG picture to standard output: each
// cell's character in the viewer's monospace font, in the PC text colours.
// scripts/pictures draws the README's UTF-8 picture with it.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/support/vterm_screen.h"

namespace {

using yulden::e2e::ScreenCell;
using yulden::e2e::VtermScreen;

constexpr const char* kPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kFontSize = 17;  // a full block of DejaVu Sans Mono fills the cell's height
constexpr int kBaseline = 16;

std::string Glyph(std::uint32_t cp) {
  switch (cp) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    default:
      break;
  }
  if (cp >= 0x20 && cp < 0x7f) return std::string(1, static_cast<char>(cp));
  char buf[16];
  std::snprintf(buf, sizeof buf, "&#x%X;", cp);
  return buf;
}

}  // namespace

int main() {
  const std::string bytes{std::istreambuf_iterator<char>(std::cin), {}};
  VtermScreen screen(VtermScreen::Input::kUtf8);
  screen.Feed(bytes);
  const int width = VtermScreen::kCols * kCellWidth, height = VtermScreen::kRows * kCellHeight;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << " " << height << "\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>\n";
  // Backgrounds first, a run of one colour at a time.
  for (int row = 1; row <= VtermScreen::kRows; ++row) {
    for (int col = 1; col <= VtermScreen::kCols;) {
      const int bg = screen.Cell(row, col).bg & 15;
      int end = col;
      while (end <= VtermScreen::kCols && (screen.Cell(row, end).bg & 15) == bg) ++end;
      if (bg != 0) {
        svg << "<rect x=\"" << (col - 1) * kCellWidth << "\" y=\"" << (row - 1) * kCellHeight
            << "\" width=\"" << (end - col) * kCellWidth << "\" height=\"" << kCellHeight
            << "\" fill=\"" << kPalette[bg] << "\"/>\n";
      }
      col = end;
    }
  }
  // Then the characters, each placed at its own cell (whatever the font's
  // widths), grouped by colour.
  svg << "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"" << kFontSize
      << "\">\n";
  for (int fg = 0; fg < 16; ++fg) {
    std::string group;
    for (int row = 1; row <= VtermScreen::kRows; ++row) {
      for (int col = 1; col <= VtermScreen::kCols; ++col) {
        const ScreenCell cell = screen.Cell(row, col);
        if (cell.codePoint == ' ' || (cell.fg & 15) != fg) continue;
        group += "<text x=\"" + std::to_string((col - 1) * kCellWidth) + "\" y=\"" +
                 std::to_string((row - 1) * kCellHeight + kBaseline) + "\">" +
                 Glyph(cell.codePoint) + "</text>\n";
      }
    }
    if (!group.empty()) svg << "<g fill=\"" << kPalette[fg] << "\">\n" << group << "</g>\n";
  }
  svg << "</g>\n</svg>\n";
  std::cout << svg.str();
  return 0;
}
