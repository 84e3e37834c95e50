/*
 * Opens the fake door as the wanted caller needs it, and ends a visit in a fixed order: the
 * farewell, the pay-out within the farewell's pause, then the leaving.
 */
#include "tests/support/fake_run.h"

#include <utility>

#include "event/closing_scene.h"
#include "event/payout.h"

namespace yulden {

FakeRun::FakeRun(Caller caller, std::vector<int> draws, std::string programDir, LineFactory lines)
    : door(terminal, clock, lines ? std::move(lines) : FakeLineFactory(line)),
      random(std::move(draws)),
      run{door, files, random, std::move(programDir), "yulden", "Test BBS", {}, {}, {}, {}, {}} {
  if (caller == Caller::kClosed) return;
  // A line is chosen before OpenDoor; kLocal skips this and opens without one.
  if (caller == Caller::kRemoteAnsi || caller == Caller::kRemotePlain) {
    LineSettings remote;
    remote.lineSpeed = 38400;
    door.ChooseLine(remote);
    door.SetCallerAnsi(caller == Caller::kRemoteAnsi);
  }
  door.OpenDoor();
}

void CloseVisit(RunContext& run) {
  Farewell(run);
  FarewellPause(run, [&] { PayOut(run); });
  LeaveDoor(run);
}

}  // namespace yulden
