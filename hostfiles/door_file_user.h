#pragma once

#include <string_view>

#include "hostfiles/file_user.h"

namespace yulden {

class Door;

// The LORD files' messages, pauses and log lines through the run's door:
// the messages on both screens, the pauses as the door's tick pauses
// (TickPause, which a hang-up may end), the lines in DEBUG.MUL; and what
// the run holds of the files (`held`). The run makes one and carries it
// (RunContext::files).
class DoorFileUser final : public FileUser {
 public:
  DoorFileUser(Door& door, RunFiles& held) : door_(door), held_(held) {}
  RunFiles& Files() override { return held_; }
  void SetColor(int fg, int bg) override;
  void ShowAt(int row, int column, std::string_view text) override;
  void PauseForLock(int ticks) override;
  void Log(std::string_view line) override;

 private:
  Door& door_;
  RunFiles& held_;
};

}  // namespace yulden
