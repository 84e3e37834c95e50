#include "event/scene.h"

#include "door/door.h"

namespace yulden {

void PrintAt(Door& door, int row, int col, int fg, std::string_view text) {
  door.MoveCursor(row, col);
  door.SetColor(fg, 0);
  door.PrintText(text);
}

void MoreAt(Door& door, int row, int col) {
  door.MoveCursor(row, col);
  door.PrintText("<MORE>");
  door.WaitForAnyKey();
}

}  // namespace yulden
