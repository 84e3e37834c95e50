#pragma once

#include <string_view>

namespace yulden {

class Door;

// The few steps every scene is made of.
// At (row, col) in colour fg on black, print text.
void PrintAt(Door& door, int row, int col, int fg, std::string_view text);
// "<MORE>" at (row, col), then wait for any key.
void MoreAt(Door& door, int row, int col);

}  // namespace yulden
