#pragma once

#include <optional>
#include <string_view>

#include "tests/support/vterm_screen.h"

namespace yulden::e2e {

// Checks that `text` (code-page-437 bytes) stands from (row, col) in PC
// colour `fg` on black, blinking when `blink` says so (either way when it
// is nothing); each cell that differs is a failure of its own, naming its
// place.
void ExpectCells(const VtermScreen& screen, int row, int col, std::string_view text, int fg,
                 std::optional<bool> blink = false);

// Checks that the cells from..to of `row` are all in foreground `fg`,
// whatever they hold.
void ExpectColours(const VtermScreen& screen, int row, int from, int to, int fg);

}  // namespace yulden::e2e
