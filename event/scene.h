#pragma once

#include <span>
#include <string>
#include <string_view>

namespace yulden {

class Door;

// The few steps every scene is made of. Colours are foregrounds on black.

// Colour fg, then print text at the cursor.
void PrintIn(Door& door, int fg, std::string_view text);
// At (row, col), print text in the colour already set.
void PrintAt(Door& door, int row, int col, std::string_view text);
// At (row, col) in colour fg, print text.
void PrintAt(Door& door, int row, int col, int fg, std::string_view text);

// A line of a story: printed as PrintAt prints it, then the short pause
// between the lines (2 ticks).
void TellAt(Door& door, int row, int col, std::string_view text);
void TellAt(Door& door, int row, int col, int fg, std::string_view text);

// `text` repeated n times ("" for n below 1).
std::string Repeat(std::string_view text, int n);
// `text` with blanks after it up to `width` characters (longer text stays whole).
std::string PadTo(std::string_view text, std::size_t width);

// "<MORE>" at (row, col), then a wait for any key at all.
void MoreAt(Door& door, int row, int col);
// "<MORE>" at the cursor, then the single-key prompt with the default key
// set and a blank as echo: a blank, one key of the set, a blank, a line end.
void MorePrompt(Door& door);
// The same at (row, col).
void MorePromptAt(Door& door, int row, int col);

// One piece of a picture held as data: text printed from (row, col) in
// colour fg.
struct TextRun {
  int row;
  int col;
  int fg;
  std::string_view text;
};
// Draws the runs in order; the colour is selected only where it changes.
void DrawRuns(Door& door, std::span<const TextRun> runs);

}  // namespace yulden
