/*
 * Compares cells of the emulated screen with expected text and colours through non-fatal gtest
 * checks, so one call reports all the cells that differ.
 */
#include "tests/support/screen_cells.h"

#include <gtest/gtest.h>

#include <string>

namespace yulden::e2e {

void ExpectCells(const VtermScreen& screen, int row, int col, std::string_view text, int fg,
                 std::optional<bool> blink) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    std::string place = "(";
    place += std::to_string(row);
    place += ", ";
    place += std::to_string(c);
    place += ')';
    SCOPED_TRACE(place);
    const ScreenCell cell = screen.Cell(row, c);
    // The cast keeps bytes above 127 positive: 0xDB compares as 219, not -37.
    EXPECT_EQ(cell.ch, static_cast<unsigned char>(text[i]));
    EXPECT_EQ(cell.fg, fg);
    EXPECT_EQ(cell.bg, 0);
    if (blink) {
      EXPECT_EQ(cell.blink, *blink);
    }
  }
}

// Both ends count: 3 to 5 checks three columns, and from > to checks none.
void ExpectColours(const VtermScreen& screen, int row, int from, int to, int fg) {
  for (int col = from; col <= to; ++col)
    EXPECT_EQ(screen.Cell(row, col).fg, fg) << "row " << row << ", column " << col;
}

}  // namespace yulden::e2e
