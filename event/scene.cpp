/*
 * Small output steps layered on the door: the longer helpers go through the shorter ones. Nothing
 * is kept here between calls, so text printed without a colour takes the one selected last.
 */
#include "event/scene.h"

#include "door/door.h"

namespace yulden {

void PrintIn(Door& door, int fg, std::string_view text) {
  door.SetColor(fg, 0);
  door.PrintText(text);
}

void PrintAt(Door& door, int row, int col, std::string_view text) {
  door.MoveCursor(row, col);
  door.PrintText(text);
}

void PrintAt(Door& door, int row, int col, int fg, std::string_view text) {
  door.MoveCursor(row, col);
  PrintIn(door, fg, text);
}

void TellAt(Door& door, int row, int col, std::string_view text) {
  PrintAt(door, row, col, text);
  door.TickPause(2);
}

void TellAt(Door& door, int row, int col, int fg, std::string_view text) {
  PrintAt(door, row, col, fg, text);
  door.TickPause(2);
}

std::string Repeat(std::string_view text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

std::string PadTo(std::string_view text, std::size_t width) {
  std::string out(text);
  // Tested first because the subtraction is unsigned and would wrap to a huge count for longer
  // text.
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

void MoreAt(Door& door, int row, int col) {
  PrintAt(door, row, col, "<MORE>");
  door.WaitForAnyKey();
}

void MorePrompt(Door& door) {
  door.PrintText("<MORE>");
  door.PromptKey(" ", "", "");
}

void MorePromptAt(Door& door, int row, int col) {
  door.MoveCursor(row, col);
  MorePrompt(door);
}

void DrawRuns(Door& door, std::span<const TextRun> runs) {
  // Matches no foreground, so the first run selects its colour whatever was set before. Runs in
  // 15, 15 and 7 make two SetColor calls.
  int colour = -1;
  for (const TextRun& run : runs) {
    if (run.fg != colour) door.SetColor(run.fg, 0);
    colour = run.fg;
    PrintAt(door, run.row, run.col, run.text);
  }
}

}  // namespace yulden
