/*
 * Turns a screen into text that a test can compare line by line, and lists where two such texts
 * differ. ScreenPicture reads the screen cell by cell and starts each line with RowLabel;
 * PictureDifference cuts the expected and the drawn text with LinesOf and compares them by
 * position. No state is kept between calls.
 */
#include "tests/support/screen_picture.h"

#include <cstdio>
#include <vector>

namespace yulden::e2e {
namespace {

// The padding keeps the opening bars in one column: 4 + 2 + 1 + 6 characters, so a label is 13
// long for row 7 as for row 12.
std::string RowLabel(int row, const char* what) {
  char label[32];
  std::snprintf(label, sizeof label, "row %2d %-6s", row, what);
  return label;
}

// The views point into `text`, which must outlive them. A final line end adds no empty line:
// "a\nb\n" and "a\nb" both give two.
std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string ScreenPicture(const VtermScreen& screen) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string picture;
  for (int row = 1; row <= VtermScreen::kRows; ++row) {
    std::string fg, bg, blink;
    for (int col = 1; col <= VtermScreen::kCols; ++col) {
      const ScreenCell cell = screen.Cell(row, col);
      fg += kHex[cell.fg & 15];
      bg += kHex[cell.bg & 15];
      blink += cell.blink ? '*' : ' ';
    }
    picture +=
        RowLabel(row, "text") + "|" + Cp437ToUtf8(screen.Text(row, 1, VtermScreen::kCols)) + "|\n";
    picture += RowLabel(row, "fg") + "|" + fg + "|\n";
    picture += RowLabel(row, "bg") + "|" + bg + "|\n";
    picture += RowLabel(row, "blink") + "|" + blink + "|\n";
  }
  return picture;
}

std::string PictureDifference(std::string_view pictureFile, std::string_view drawn) {
  std::vector<std::string_view> expected = LinesOf(pictureFile);
  std::size_t described = 0;
  while (described < expected.size() && expected[described].starts_with('#')) ++described;
  expected.erase(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(described));
  const std::vector<std::string_view> got = LinesOf(drawn);
  std::string difference;
  // Runs to the longer of the two, so that missing and surplus lines are reported too.
  for (std::size_t i = 0; i < expected.size() || i < got.size(); ++i) {
    const std::string_view want = i < expected.size() ? expected[i] : "(no line)";
    const std::string_view have = i < got.size() ? got[i] : "(no line)";
    if (want == have) continue;
    difference += "expected " + std::string(want) + "\n";
    difference += "drawn    " + std::string(have) + "\n";
  }
  return difference;
}

}  // namespace yulden::e2e
