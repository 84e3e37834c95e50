// Nodes that meet in one LORD directory while one of them dies: the same
// player on two nodes at once, one run killed inside its closing unit (one
// case per file change of the unit), is paid exactly once in all; the lock
// files of a killed run go at once, while a lock file that LORD made is
// still waited for, and taken over after thirty waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/closing_unit.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/sanitized.h"
#include "tests/support/screen_cells.h"

namespace yulden::e2e {
namespace {

// The draws of the runs (the local second of the day at their start, see
// TzForSeed), and the blue present (gold and hitpoints: two gain notes).
constexpr int kSeed = 45000;
constexpr char kPresent = '3';
// As many as the power-cut test's cases: more than the unit's file changes.
constexpr int kKillPoints = 48;

const std::string kWaiting = "Waiting for file access... ";
const std::string kDenied = "Denied.... inform your sysop !";
const std::string kRegardless = "Locking regardless...carry on ";
constexpr int kRed = 4;

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class TwoNodes : public ::testing::TestWithParam<int> {};

// Node 0 is held right after the n-th file change of its closing unit while
// node 1, the same player, comes to its own, and node 0 is then killed
// there; a later visit on node 2 finds the day taken.
TEST_P(TwoNodes, OneKilledInsideItsClosingUnitThePlayerIsPaidOnce) {
  if (std::string why = FileChangeStop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const int at = GetParam();
  SCOPED_TRACE("seeds " + std::to_string(kSeed) + " (node 0), " + std::to_string(kSeed + 7) +
               " (node 1)");
  LordDir dir;
  AnnAndBobDay day(dir);
  ProgramRun killed(dir, day.Node(0, kSeed));
  ProgramRun other(dir, day.Node(1, kSeed + 7));
  FirstVisitCaller killedCaller(killed), otherCaller(other);
  VisitRecord otherVisit;
  std::thread otherWalk(
      [&] { otherVisit = FirstVisitToClosingMore(other, otherCaller, kPresent, day.ann); });
  VisitRecord killedVisit = FirstVisitToClosingMore(killed, killedCaller, kPresent, day.ann);
  otherWalk.join();
  ASSERT_TRUE(killedVisit.fault.empty()) << killedVisit.Describe();
  ASSERT_TRUE(otherVisit.fault.empty()) << otherVisit.Describe();

  FileChangeStop stop(killed.Pid(), {at});
  AnswerClosingMore(killed, killedVisit);
  const bool held = stop.WaitHeld();
  SCOPED_TRACE((held ? "node 0 killed right after file change " + std::to_string(at)
                     : std::string("node 0 ran to its end")) +
               " of these:\n" + stop.Describe());
  // Node 1's closing unit: it either waits for a lock that node 0 holds or
  // gets through.
  const std::size_t from = other.CallerText().size();
  AnswerClosingMore(other, otherVisit);
  other.ReadUntil(
      [&](const VtermScreen&) {
        return other.CallerText().find(kWaiting, from) != std::string::npos;
      },
      Timeout{5000});
  if (held) {
    stop.Kill();
    EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  } else {
    EXPECT_EQ(killed.Wait(), 0) << killed.Describe();
  }
  EXPECT_EQ(other.Wait(), 0) << other.Describe();
  EXPECT_EQ(other.CallerText().find(kDenied), std::string::npos) << other.Describe();

  ProgramRun later(dir, day.Node(2, kSeed + 60));
  std::mt19937 choices(static_cast<std::uint32_t>(at));
  const VisitRecord laterVisit = WalkVisit(later, choices);
  EXPECT_TRUE(laterVisit.refused) << laterVisit.Describe();
  EXPECT_EQ(laterVisit.exitCode, 0) << laterVisit.Describe();
  EXPECT_EQ(NotExactlyOnce(TallyAnnsDay(day), {&killedVisit, &otherVisit}), "");
}

INSTANTIATE_TEST_SUITE_P(AtEachFileChange, TwoNodes,
                         ::testing::Range(1, kKillPoints + 1, kSampleStep));

// A run killed while it takes its closing unit's locks leaves their lock
// files and nothing else. The next visit removes them at once, before its
// own event; at its own closing unit LORD is writing the news, and that lock
// is waited for (the caller sees the wait) and left alone until LORD lets go.
TEST(LockFiles, ALordLockIsWaitedForWhileAKilledRunsLocksGoAtOnce) {
  if (std::string why = FileChangeStop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  LordDir dir;
  AnnAndBobDay day(dir);
  ProgramRun first(dir, day.Node(0, kSeed));
  FirstVisitCaller firstCaller(first);
  VisitRecord killedVisit = FirstVisitToClosingMore(first, firstCaller, kPresent, day.ann);
  ASSERT_TRUE(killedVisit.fault.empty()) << killedVisit.Describe();
  {
    FileChangeStop stop(first.Pid(), {3, "linkat"});  // the third lock file made
    AnswerClosingMore(first, killedVisit);
    ASSERT_TRUE(stop.WaitHeld()) << stop.Describe();
    stop.Kill();
  }
  EXPECT_EQ(first.Wait(), 128 + SIGKILL);
  const std::vector<std::string> dead = dir.LockFiles();
  ASSERT_FALSE(dead.empty()) << "the killed run left no lock file";

  ProgramRun next(dir, day.Node(1, kSeed + 60));
  FirstVisitCaller caller(next);
  VisitRecord visit = FirstVisitToClosingMore(next, caller, kPresent, day.ann);
  ASSERT_TRUE(visit.fault.empty()) << visit.Describe();
  EXPECT_EQ(dir.LockFiles(), std::vector<std::string>{});
  for (const std::string& lock : dead)
    EXPECT_EQ(LinesWith(dir.ReadLines("DEBUG.MUL"), lock, "left by a run that is gone"), 1) << lock;

  dir.WriteFile("LogNow.TXX", "K\r\n");
  AnswerClosingMore(next, visit);
  ASSERT_TRUE(next.ReadUntil([](const VtermScreen& screen) {
    return screen.Text(20, 50, 27) == kWaiting;
  })) << next.Describe();
  ExpectCells(next.CallerScreen(), 20, 50, kWaiting, kRed);
  next.Settle(Timeout{3000});  // three waits
  EXPECT_FALSE(next.Ended()) << next.Describe();
  EXPECT_EQ(dir.ReadFile("LogNow.TXX"), "K\r\n");
  std::filesystem::remove(dir.File("LogNow.TXX"));

  EXPECT_EQ(next.Wait(), 0) << next.Describe();
  EXPECT_EQ(next.CallerText().find(kDenied), std::string::npos) << next.Describe();
  const AnnsDay tally = TallyAnnsDay(day);
  EXPECT_EQ(NotExactlyOnce(tally, {&visit}), "");
  EXPECT_EQ(LinesWith(tally.log, "of a run that is gone"), 0) << tally.Describe();
}

// LORD's lock on the news stays: thirty waits of about a second, then the
// closing unit takes it over, says so, and pays the day once. About 45
// seconds: the one long case.
TEST(LockFiles, ALordLockThatStaysIsTakenOverAfterThirtyWaits) {
  LordDir dir;
  AnnAndBobDay day(dir);
  ProgramRun run(dir, day.Node(0, kSeed));
  FirstVisitCaller caller(run);
  VisitRecord visit = FirstVisitToClosingMore(run, caller, kPresent, day.ann);
  ASSERT_TRUE(visit.fault.empty()) << visit.Describe();
  dir.WriteFile("LogNow.TXX", "K\r\n");
  AnswerClosingMore(run, visit);
  for (const std::string& message : {kWaiting, kDenied, kRegardless}) {
    ASSERT_TRUE(run.ReadUntil(
        [&](const VtermScreen& screen) {
          return screen.Text(20, 50, static_cast<int>(message.size())) == message;
        },
        Timeout{60'000}))
        << message << "\n"
        << run.Describe();
    ExpectCells(run.CallerScreen(), 20, 50, message, kRed);
    if (message == kWaiting) {
      run.Settle(Timeout{5000});
      EXPECT_EQ(dir.ReadFile("LogNow.TXX"), "K\r\n");
    }
  }
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_EQ(Occurrences(run.CallerText(), kDenied), 1) << run.Describe();
  AnnsDay tally = TallyAnnsDay(day);
  EXPECT_EQ(LinesWith(tally.log, "run that is gone"), 0) << tally.Describe();
  // The take-over may be noted; nothing else.
  std::erase_if(tally.log, [](const std::string& line) {
    return line.find("LogNow.TXX") != std::string::npos;
  });
  EXPECT_EQ(NotExactlyOnce(tally, {&visit}), "");
}

}  // namespace
}  // namespace yulden::e2e
