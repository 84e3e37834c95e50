#pragma once

#include <cstdint>
#include <string>

#include "door/door.h"
#include "door/fake_clock.h"
#include "door/fake_line.h"
#include "door/fake_terminal.h"
#include "visit/random.h"
#include "visit/run_context.h"

namespace yulden {

// A run of the program on test doubles: a Door on a FakeTerminal, a
// FakeClock and a FakeLine, a seeded Random, and the RunContext over them
// for the program "yulden" in `programDir` (ending in "/") on "Test BBS".
// The door is open when the constructor returns: to the local screen only,
// or to a remote ANSI caller at 38400 bit/s.
struct FakeRun {
  enum class Caller { kLocal, kRemoteAnsi };

  FakeRun(Caller caller, std::uint32_t seed, std::string programDir);
  FakeRun(const FakeRun&) = delete;
  FakeRun& operator=(const FakeRun&) = delete;

  FakeTerminal terminal;
  FakeClock clock;
  FakeLine::Shared line;
  Door door;
  Random random;
  RunContext run;
};

}  // namespace yulden
