#include "tests/support/fake_run.h"

#include <utility>

namespace yulden {

FakeRun::FakeRun(Caller caller, std::vector<int> draws, std::string programDir)
    : door(terminal, clock, FakeLineFactory(line)),
      random(std::move(draws)),
      run{door, random, std::move(programDir), "yulden", "Test BBS", {}, {}, {}, {}} {
  if (caller == Caller::kClosed) return;
  if (caller == Caller::kRemoteAnsi) {
    door.State().ansiEnabled = true;
    door.State().line.lineSpeed = 38400;
  }
  door.OpenDoor();
}

}  // namespace yulden
