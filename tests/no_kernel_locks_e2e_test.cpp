// The program on a file system that keeps no kernel locks (every fcntl lock
// command fails with ENOLCK, as on some network file systems): Ann's first
// visit killed inside its pay-out, her next visit, and a repeat visit. A
// run that finished leaves no lock file; the killed run's lock files go at
// once, so no caller waits for one; each run says once in DEBUG.MUL that
// there are no kernel locks; nothing is paid twice.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/closing_unit.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/lord_mail.h"
#include "tests/support/program_run.h"
#include "tests/support/unit_trace.h"

namespace yulden::e2e {
namespace {

constexpr int kSeed = 45000;
constexpr char kPresent = '3';  // gold and hitpoints: two gain notes
constexpr std::size_t kNotes = 2;
const std::string kNoLocksLine = "the file system keeps no kernel locks";
const std::string kWaiting = "Waiting for file access";

std::string NoKernelLocksRunner() {
  return (std::filesystem::path(YULDEN_BIN).parent_path() / "no_kernel_locks").string();
}

RunOptions WithoutKernelLocks(RunOptions options) {
  options.wrapper = {NoKernelLocksRunner()};
  return options;
}

int LinesWith(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(text) != std::string::npos;
  }));
}

// A whole visit on `options`; what went wrong with it is added to `wrong`.
VisitRecord WholeVisit(const LordDir& dir, const RunOptions& options, int seed,
                       const Player& player, std::string& wrong) {
  ProgramRun run(dir, options);
  std::mt19937 choices(static_cast<std::uint32_t>(seed));
  VisitRecord visit = WalkVisit(run, choices, {}, Timeout{200'000}, kPresent - '0');
  visit.player = player;
  if (visit.exitCode != 0 || !visit.fault.empty())
    wrong += "\n  the visit: " + visit.Describe() + run.Describe();
  if (run.CallerText().find(kWaiting) != std::string::npos ||
      run.LocalOutput().find(kWaiting) != std::string::npos)
    wrong += "\n  the visit waited for a lock";
  return visit;
}

TEST(NoKernelLocks, NoLockFileLeftNoWaitAfterAKillOneLineARunNothingTwice) {
  if (std::string why = FileChangeStop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(std::filesystem::exists(NoKernelLocksRunner())) << NoKernelLocksRunner();
  const UnitTrace unit = TraceClosingUnit(kSeed, kPresent);
  ASSERT_TRUE(unit.fault.empty()) << unit.fault;

  LordDir dir;
  AnnAndBobDay day(dir);
  std::string wrong;
  // Ann's first visit, killed inside its pay-out (at the file change where
  // a run with kernel locks has made its commit).
  VisitRecord killed;
  {
    ProgramRun run(dir, WithoutKernelLocks(day.Node(0, kSeed)));
    FirstVisitCaller caller(run);
    killed = FirstVisitToClosingMore(run, caller, kPresent, day.ann);
    ASSERT_TRUE(killed.fault.empty()) << killed.Describe();
    FileChangeStop stop(run.Pid(), {unit.commit});
    AnswerClosingMore(run, killed);
    ASSERT_TRUE(stop.WaitHeld()) << stop.Describe();
    stop.Kill();
    ASSERT_EQ(run.Wait(), 128 + SIGKILL) << run.Describe();
  }
  EXPECT_NE(dir.LockFiles(), std::vector<std::string>{}) << "a killed run leaves its lock files";

  // Ann calls again: the killed run's lock files go at once and its pay-out
  // is finished; the day is paid once, and the visit leaves nothing behind.
  const VisitRecord again =
      WholeVisit(dir, WithoutKernelLocks(day.Node(1, kSeed + 60)), kSeed + 60, day.ann, wrong);
  EXPECT_EQ(wrong, "");
  EXPECT_EQ(dir.LockFiles(), std::vector<std::string>{}) << "after a visit that finished";
  // And once more, a repeat visit: no wait, nothing left.
  WholeVisit(dir, WithoutKernelLocks(day.Node(2, kSeed + 120)), kSeed + 120, day.ann, wrong);
  EXPECT_EQ(wrong, "");
  MailLedger ledger(day);
  EXPECT_EQ(NotOnceButOneInFlight(ledger.Tally(), {&killed, &again}, kNotes, /*lostAllowed=*/false),
            "");
  EXPECT_EQ(dir.LockFiles(), std::vector<std::string>{});
  // One line for each of the three runs.
  EXPECT_EQ(LinesWith(dir.ReadLines("DEBUG.MUL"), kNoLocksLine), 3) << dir.ReadFile("DEBUG.MUL");
}

}  // namespace
}  // namespace yulden::e2e
