/*
 * Passes colours, texts, pauses and log lines on to the Door; ShowAt moves the cursor first,
 * because PrintText is given no position.
 */
#include "hostfiles/door_file_user.h"

#include "door/door.h"

namespace yulden {

void DoorFileUser::SetColor(int fg, int bg) { door_.SetColor(fg, bg); }

void DoorFileUser::ShowAt(int row, int column, std::string_view text) {
  door_.MoveCursor(row, column);
  door_.PrintText(text);
}

void DoorFileUser::PauseForLock(int ticks) { door_.TickPause(ticks); }

void DoorFileUser::Log(std::string_view line) { door_.AppendDiagnostic(line); }

}  // namespace yulden
