#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fake_random.h"
#include "door/door.h"
#include "event/run_context.h"
#include "hostfiles/door_file_user.h"
#include "hostfiles/run_files.h"
#include "platform/fake_clock.h"
#include "platform/fake_line.h"
#include "platform/fake_terminal.h"

namespace yulden {

// A run of the program on test doubles, for every unit test that needs a
// door: a Door on a FakeTerminal (which notes when each piece arrived), a
// FakeClock and a FakeLine, the door as LORD's files use it (`files`, over
// what this run holds of them, `held`: no other FakeRun shares its locks or
// its parts of YULDEN.DTJ), a ScriptedRandom, and the RunContext over them
// for the program "yulden" in `programDir` (ending in "/") on "Test BBS".
//
// kClosed leaves the door as the program starts (output to the local screen
// only); kLocal opens it for a local caller; kRemoteAnsi opens it to an ANSI
// caller at 38400 bit/s, kRemotePlain to a caller at 38400 bit/s without
// ANSI.
struct FakeRun {
  enum class Caller { kClosed, kLocal, kRemoteAnsi, kRemotePlain };

  // `lines` replaces the fake line, for a test on a real one.
  explicit FakeRun(Caller caller = Caller::kClosed, std::vector<int> draws = {},
                   std::string programDir = "", LineFactory lines = {});
  FakeRun(const FakeRun&) = delete;
  FakeRun& operator=(const FakeRun&) = delete;

  FakeClock clock;
  FakeTerminal terminal{&clock};
  FakeLine::Shared line;
  Door door;
  RunFiles held;
  DoorFileUser files{door, held};
  ScriptedRandom random;
  RunContext run;
};

// The end of a visit as Visit takes it after the scenes: the farewell, the
// pay-out at the start of the farewell's pause, and the leaving (which ends
// the run by throwing ProgramEnd).
[[noreturn]] void CloseVisit(RunContext& run);

// Runs a test inside a directory and goes back afterwards: DEBUG.MUL lies
// in the current directory, and LORD's files beside the program, wherever
// the current directory is.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(getcwd(nullptr, 0)) {
    if (chdir(dir.c_str()) != 0) std::abort();
  }
  ~InDirectory() {
    if (chdir(old_) != 0) std::abort();
    std::free(old_);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  char* old_;
};

}  // namespace yulden
