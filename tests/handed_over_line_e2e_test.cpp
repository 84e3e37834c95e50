// The caller's line as the BBS hands it over is an open file that the BBS
// shares: whatever becomes of the run (an end, a kill), the BBS finds its
// mode as it was. And a serial device whose caller stops reading never keeps
// the run from ending at the hang-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_pair.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {
namespace {

using Line = RunOptions::Line;

const std::string kPrompt = "Press a key, Bob";
const std::string kMore = "<MORE>";
const std::string kFarewell = "Escorting you back to Other Places on Test BBS";

// Bob has had today's visit: the refusal, its prompt, the closing scene.
RunOptions RepeatVisit(const LordDir& dir, const DropFile& drop, RunOptions options = {}) {
  dir.WritePlayers({"Bob", "Alice"});
  dir.WriteDayStamp(0, TodayDayNumber());
  return CallsIn(dir, 1, drop, std::move(options));
}

// Until the caller's screen shows `text`; false on timeout.
bool ReadUntil(ProgramRun& run, const std::string& text, Timeout timeout = kGenerous) {
  return run.ReadUntil([&](const VtermScreen& screen) { return screen.Contains(text); }, timeout);
}

TEST(HandedOverLine, TheBbsFindsItsOpenFileInBlockingModeAfterAnEndAndAfterAKill) {
  struct Case {
    const char* name;
    Line line;
    int port;  // the descriptor named by the drop file
  } cases[] = {
      {"a socket on descriptor 5", Line::kSocket, 5},
      {"a terminal on descriptor 5", Line::kTerminal, 5},
      {"a pipe pair on standard input and output", Line::kPipePair, 0},
  };
  for (const Case& c : cases) {
    for (bool killed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (killed ? ", killed mid-visit" : ", to its end"));
      LordDir dir;
      DropFile drop;
      drop.commPort = std::to_string(c.port);
      RunOptions options;
      options.line = c.line;
      options.lineFd = c.port;
      options.lineOnStandardInOut = c.port == 0;
      // The BBS's side: the open files it hands over, and keeps, as the run
      // keeps them.
      ProgramRun run(dir, RepeatVisit(dir, drop, options));
      const std::vector<int>& shared = run.ProgramEnds();
      ASSERT_FALSE(shared.empty());
      for (int fd : shared) ASSERT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      bool everNonBlocking = false;
      const auto look = [&] {
        for (int fd : shared) everNonBlocking |= (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
      };
      run.Watch(look);
      EXPECT_TRUE(ReadUntil(run, kPrompt)) << run.Describe();
      if (killed) {
        run.Kill(SIGKILL);
        EXPECT_EQ(run.Wait(), 128 + SIGKILL);
      } else {
        run.SendKeys("x");
        EXPECT_TRUE(ReadUntil(run, kMore)) << run.Describe();
        run.SendKeys("x");
        EXPECT_TRUE(ReadUntil(run, kFarewell)) << run.Describe();
        EXPECT_EQ(run.Wait(), 0);
      }
      look();
      EXPECT_FALSE(everNonBlocking);
      for (int fd : shared) EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    }
  }
}

// A pseudo-terminal stands in for a serial device that the program opens
// itself. The caller stops the device with its XOFF, which the device keeps
// until XON (a device filled up instead makes room again whenever the
// pseudo-terminal moves its output on), so the program's next output cannot
// go. Then the caller hangs up.
TEST(HandedOverLine, ASerialDeviceWhoseCallerStopsReadingLetsTheRunEndAtTheHangUp) {
  struct Case {
    const char* name;
    std::string stopAt;  // the screen after which the caller stops the device
    std::string next;    // what the program would send next
  } cases[] = {
      {"mid-visit", kPrompt, kMore},
      {"at the end", kMore, kFarewell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pty;
    LordDir dir;
    DropFile drop;
    drop.commMethod = "INTERNAL";
    drop.commPort = ptsname(pty.master);
    RunOptions options;
    options.line = Line::kDevice;
    options.deviceMaster = std::exchange(pty.master, -1);
    ProgramRun run(dir, RepeatVisit(dir, drop, options));
    ASSERT_TRUE(ReadUntil(run, kPrompt)) << run.Describe();
    if (c.stopAt == kMore) {
      run.SendKeys("x");
      ASSERT_TRUE(ReadUntil(run, kMore)) << run.Describe();
    }
    run.StopTheDeviceWithXoff();
    run.SendKeys("x");
    // The output that the key brings cannot go, however long the caller
    // waits: the run waits for the line (held by the caller, it has no time
    // limit short of the caller's).
    EXPECT_FALSE(ReadUntil(run, c.next, Timeout{500})) << run.Describe();
    EXPECT_FALSE(run.Ended());
    run.CloseLine();
    // A hang guard, no measure of speed.
    EXPECT_EQ(run.Wait(Timeout{5000}), 0);
    EXPECT_FALSE(dir.Exists("DEBUG.MUL")) << dir.ReadFile("DEBUG.MUL");
  }
}

}  // namespace
}  // namespace yulden::e2e
