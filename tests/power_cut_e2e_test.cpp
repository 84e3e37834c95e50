// A power cut inside a first visit's closing unit: the LORD directory lies on
// an ext4 file system on a loop device; the program is held right after one
// of the unit's file changes, and what has reached the device by then is
// copied as the disk that the machine finds when the power comes back (and
// once more with all that the program wrote written back). On that disk the
// player calls again the same day, and once more: the day's gains are there
// exactly once. One case per file change of the unit.
#include <gtest/gtest.h>
#include <signal.h>

#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/closing_unit.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/loop_disk.h"
#include "tests/support/power_cut.h"
#include "tests/support/program_run.h"
#include "tests/support/sanitized.h"

namespace yulden::e2e {
namespace {

// The draws of the visit that is cut: the local second of the day it
// starts at (TzForSeed), and the blue present (gold and hitpoints: two gain
// notes).
constexpr int kSeed = 45000;
constexpr char kPresent = '3';
// More than the unit has file changes: the cases beyond them cut the power
// right after the visit's end.
constexpr int kCutPoints = 48;

// A run's draws, as a failure message names them.
std::string Seeded(int seed) {
  return "seed " + std::to_string(seed) + " (the local second of the day at its start)";
}

TEST(PowerCut, EveryFileChangeOfTheClosingUnitHasItsCut) {
  if (std::string why = PowerCutUnavailable(); !why.empty()) GTEST_SKIP() << why;
  VisitOnLoopDisk on(kSeed, kPresent);
  VisitRecord& visit = on.visit;
  ASSERT_TRUE(visit.fault.empty()) << visit.Describe();
  FileChangeStop watch(on.run.Pid(), {});
  AnswerClosingMore(on.run, visit);
  EXPECT_EQ(on.run.Wait(), 0) << on.run.Describe();
  watch.WaitEnded();
  std::cout << "The closing unit's file changes, " << Seeded(kSeed) << ":\n" << watch.Describe();
  EXPECT_GT(watch.Calls().size(), 0u);
  EXPECT_LT(watch.Calls().size(), static_cast<std::size_t>(kCutPoints)) << watch.Describe();
  EXPECT_EQ(NotExactlyOnce(TallyAnnsDay(on.day), {&visit}), "");
}

// The machine after the power came back with the disk `image`: the player
// of the cut visit calls again, and once more. The day's gains are there
// once, whoever was paid; what the cut run left is cleared and finished at
// once and told in DEBUG.MUL.
void PowerComesBack(std::string image, const VisitRecord& cut, int at, const std::string& context) {
  SCOPED_TRACE(context);
  DiskAfterTheCut back(image);
  SCOPED_TRACE("e2fsck -p: " + back.disk.FsckReport());
  const AnnsDay& found = back.found;
  const AnnAndBobDay& day = back.day;
  // A lock file whose bytes had not reached the disk at the cut is found
  // empty (the kernel writes them back when it likes): an empty file is no
  // lock, and it is removed at once without a line.
  std::vector<std::string> heldLocks;
  for (const std::string& lock : found.lockFiles)
    if (!back.disk.Lord().ReadFile(lock).empty()) heldLocks.push_back(lock);
  ProgramRun next(back.disk.Lord(), day.Node(0, kSeed + 60));
  std::mt19937 choices(static_cast<std::uint32_t>(at));
  // Screens may come late only where a lock is wrongly waited for (36 s
  // each); the visit is then let run its course, so that what it leaves is
  // its own doing.
  const Timeout lateScreens{200'000};
  const VisitRecord second = WalkVisit(next, choices, {}, lateScreens, kPresent - '0');
  EXPECT_EQ(second.exitCode, 0) << second.Describe();
  EXPECT_TRUE(second.fault.empty()) << second.Describe();
  // Never waited for: what a run that is gone left.
  EXPECT_EQ(next.CallerText().find("Waiting for file access"), std::string::npos)
      << next.Describe();
  EXPECT_EQ(next.LocalOutput().find("Waiting for file access"), std::string::npos)
      << next.Describe();

  ProgramRun last(back.disk.Lord(), day.Node(0, kSeed + 120));
  const VisitRecord third = WalkVisit(last, choices, {}, lateScreens);
  EXPECT_TRUE(third.refused) << third.Describe();
  EXPECT_EQ(third.exitCode, 0) << third.Describe();

  // Refused: the cut visit had been paid; not refused: the second one was.
  const VisitRecord& paid = second.refused ? cut : second;
  const AnnsDay tally = TallyAnnsDay(day);
  const std::string states =
      "found after the cut: " + found.Describe() + "\nafter the visits: " + tally.Describe();
  EXPECT_EQ(NotExactlyOnce(tally, {&paid}), "")
      << "paid by the " << (second.refused ? "cut visit" : "second visit") << "\n"
      << states;
  // One line for each lock file that the cut run left, and one for its
  // pay-out when it was left unfinished.
  for (const std::string& lock : heldLocks)
    EXPECT_EQ(LinesWith(tally.log, lock, "left by a run that is gone"), 1) << lock << "\n"
                                                                           << states;
  const bool unfinished =
      !OwnNotesFault(cut, found.notes).empty() || found.presents != 1 || found.exchanges != 1;
  if (second.refused && unfinished) {
    EXPECT_EQ(LinesWith(tally.log, "of a run that is gone"), 1) << states;
  }
}

class PowerCut : public ::testing::TestWithParam<int> {};

// Two disks of one cut: as the device held it at that moment (what the
// program's own syncs had sent, and whatever the kernel had written back by
// itself), and with everything the program had written by then written back
// (the power went a while later, the program hanging there).
TEST_P(PowerCut, TheDaysGainsComeOnceAfterTheCut) {
  if (std::string why = PowerCutUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const int at = GetParam();
  VisitOnLoopDisk on(kSeed, kPresent);
  ProgramRun& run = on.run;
  VisitRecord& cut = on.visit;
  ASSERT_TRUE(cut.fault.empty()) << cut.Describe();
  FileChangeStop stop(run.Pid(), {at});
  AnswerClosingMore(run, cut);
  const bool held = stop.WaitHeld();
  // A unit of fewer changes has ended by now: the power goes right after.
  if (!held) {
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
  }
  const std::string context = "the cut visit: " + Seeded(kSeed) + "; " +
                              (held ? "cut right after file change " + std::to_string(at)
                                    : std::string("cut after the run's end")) +
                              " of these:\n" + stop.Describe();
  std::string asItStood = on.disk.CutCopy();
  on.disk.Sync();
  std::string writtenBack = on.disk.CutCopy();
  if (held) {
    stop.Kill();
    EXPECT_EQ(run.Wait(), 128 + SIGKILL);
  }
  std::thread one(PowerComesBack, asItStood, std::cref(cut), at,
                  "the disk as it stood; " + context);
  std::thread other(PowerComesBack, writtenBack, std::cref(cut), at,
                    "the disk with all written back; " + context);
  one.join();
  other.join();
}

INSTANTIATE_TEST_SUITE_P(AtEachFileChange, PowerCut,
                         ::testing::Range(1, kCutPoints + 1, kSampleStep));

}  // namespace
}  // namespace yulden::e2e
