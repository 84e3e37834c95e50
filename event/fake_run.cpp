/*
 * Builds a run on test doubles; for a remote ANSI caller the ANSI flag and line speed are set
 * before the door opens.
 */
#include "event/fake_run.h"

#include <utility>

namespace yulden {

FakeRun::FakeRun(Caller caller, std::uint32_t seed, std::string programDir)
    : door(terminal, clock, FakeLineFactory(line)),
      random(seed),
      run{door, random, std::move(programDir), "yulden", "Test BBS", {}, {}, {}, {}} {
  if (caller == Caller::kRemoteAnsi) {
    door.State().ansiEnabled = true;
    door.State().line.lineSpeed = 38400;
  }
  door.OpenDoor();
}

}  // namespace yulden
