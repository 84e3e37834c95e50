#pragma once

#include <string_view>

namespace yulden {

class RunFiles;

// What the LORD files' code needs of the run that uses them: what the run
// holds of the files (its locks and its parts of YULDEN.DTJ), the messages
// of a wait for another node's lock, the pauses between its looks, and
// lines for the run's log. DoorFileUser gives them over the door.
class FileUser {
 public:
  virtual ~FileUser() = default;
  // The run's own, the same at every call for the run's whole life.
  virtual RunFiles& Files() = 0;
  // The colour of the text shown after it.
  virtual void SetColor(int fg, int bg) = 0;
  // `text` at `row`, `column` of the caller's screen.
  virtual void ShowAt(int row, int column, std::string_view text) = 0;
  // One pause of a wait for a lock, `ticks` PC timer ticks long. The run
  // may end here (the caller gone), since nothing is held during it.
  virtual void PauseForLock(int ticks) = 0;
  // A line for the run's log (DEBUG.MUL); the run goes on.
  virtual void Log(std::string_view line) = 0;
};

}  // namespace yulden
