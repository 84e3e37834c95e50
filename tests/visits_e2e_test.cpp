// `yulden VISITS`, the sysop's look at the day: the real program lists the
// players of PLAYER.DAT with their last visit from YULDEN.DTE on standard
// output, today's first, and names the directory it looked in. It creates,
// changes and removes nothing there, YULDEN.DTJ and lock files included:
// a pay-out that a killed run left pending is only reported, and the next
// visit still finishes it.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "hostfiles/payout_journal.h"
#include "platform/append_target.h"
#include "tests/support/closing_unit.h"
#include "tests/support/fake_run.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {

RunOptions VisitsRun() {
  RunOptions options;
  options.args = {"visits"};
  options.line = RunOptions::Line::kNone;
  options.programInPlace = true;
  return options;
}

// Yesterday's local date as mm-dd-yyyy.
std::string YesterdayDateText() {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday -= 1;
  day.tm_hour = 12;
  day.tm_isdst = -1;
  std::mktime(&day);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &day);
  return text;
}

TEST(VisitsTest, ListsTheDayReadOnlyAndSaysWhenAPayOutIsPending) {
  struct Case {
    const char* what;
    bool pending;  // a pay-out of player 2 in the record of a run at work
  };
  for (const Case& c : {Case{"nothing pending", false}, Case{"a pay-out pending", true}}) {
    SCOPED_TRACE(c.what);
    LordDir dir;
    // Player 3 is a deleted account, no player to list.
    dir.WritePlayers({"`@Ann", "`2Bob", "Cid", "Deleted Account"});
    const std::int32_t today = TodayDayNumber();
    dir.WriteDayStamp(0, kLongAgo);
    dir.WriteDayStamp(1, today - 1);
    dir.WriteDayStamp(2, today);
    dir.WriteDayStamp(3, today);
    dir.WriteFile("LogNow.TXT", "old news\r\n");
    // This test's own run, which holds its part while the listing reads.
    FakeRun writer;
    if (c.pending) {
      PayoutRecord record;
      record.playerNumber = 2;
      record.day = today;
      record.appends = {RecordAppend(AppendTarget(dir.File("LogNow.TXT")), 10, "news\r\n")};
      PayoutJournal(writer.files, dir.Dir()).Commit(record);
    }
    PlaceProgram(dir);
    const auto before = dir.Snapshot();

    ProgramRun run(dir, VisitsRun());
    ASSERT_EQ(run.Wait(), 0) << run.Describe();
    std::string expected = "YULDEN: the players' last visits; today is " + TodayDateText() + "\n";
    expected += "Directory: " + dir.Dir() + "\n";
    if (c.pending) {
      // This test's own process wrote the record and lives on.
      expected += "A pay-out is pending: player 2's visit of " + TodayDateText() +
                  " is being paid by a run at work.\n";
    }
    expected += "  last visit  player  name\n";
    expected += "  today            2  Cid\n";
    const std::string out = run.LocalOutput();
    ASSERT_EQ(out.substr(0, expected.size()), expected) << out;
    const std::vector<std::string> rest = [&] {
      std::vector<std::string> lines;
      std::size_t at = expected.size();
      while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
      }
      return lines;
    }();
    ASSERT_EQ(rest.size(), 3u) << out;
    EXPECT_EQ(rest[0], "  " + YesterdayDateText() + "       1  Bob");
    EXPECT_EQ(rest[1], "  never            0  Ann");
    EXPECT_EQ(rest[2], "3 players, 1 came today.");
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape sequence";
    EXPECT_EQ(run.ErrorOutput(), "");

    // Read only: every file as it was, byte for byte, the record still there
    // for the next run; no YULDEN.DTJ where there was none, no lock file,
    // no DEBUG.MUL.
    EXPECT_EQ(SnapshotChanges(before, dir.Snapshot()), "");
  }
}

TEST(VisitsTest, NamesTheDirectoryWhereYuldenIsNotInstalled) {
  // A copy found on PATH, in a directory that holds no LORD at all.
  LordDir dir;
  PlaceProgram(dir);
  const auto before = dir.Snapshot();
  ProgramRun run(dir, VisitsRun());
  ASSERT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_EQ(run.LocalOutput(), "YULDEN: the players' last visits; today is " + TodayDateText() +
                                   "\nDirectory: " + dir.Dir() +
                                   "\nYULDEN.DTE is missing: YULDEN is not installed in " +
                                   dir.Dir() + "\n0 players, 0 came today.\n");
  EXPECT_EQ(SnapshotChanges(before, dir.Snapshot()), "");
}

// A look needs no write access: from an account that may only read the LORD
// directory (as root, nobody; otherwise the directory made read-only) the
// listing comes whole, with nothing to fault on.
TEST(VisitsTest, ListsFromAnAccountThatMayOnlyRead) {
  namespace fs = std::filesystem;
  LordDir dir;
  dir.WritePlayers({"Ann"});
  dir.WriteDayStamp(0, TodayDayNumber());
  PlaceProgram(dir);
  RunOptions options = VisitsRun();
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    options.user = nobody != nullptr ? nobody->pw_uid : 65534;
    options.group = nobody != nullptr ? nobody->pw_gid : 65534;
  }
  fs::permissions(dir.Path(), readOnly);
  const auto before = dir.Snapshot();
  ProgramRun run(dir, options);
  const int exitCode = run.Wait();
  fs::permissions(dir.Path(), fs::perms::owner_all);
  ASSERT_EQ(exitCode, 0) << run.Describe();
  EXPECT_EQ(run.LocalOutput(), "YULDEN: the players' last visits; today is " + TodayDateText() +
                                   "\nDirectory: " + dir.Dir() +
                                   "\n  last visit  player  name\n  today            0  Ann\n"
                                   "1 player, 1 came today.\n");
  EXPECT_EQ(run.ErrorOutput(), "");
  EXPECT_EQ(SnapshotChanges(before, dir.Snapshot()), "");
}

// A visit killed inside its pay-out leaves its lock files and its pending
// record. VISITS reports the pay-out and leaves both where they are; the
// next visit then removes the locks and finishes the pay-out, once.
TEST(VisitsTest, AfterAKilledRunReportsThePendingPayOutAndChangesNothing) {
  if (std::string why = FileChangeStop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  constexpr int kSeed = 45000;
  LordDir dir;
  AnnAndBobDay day(dir);
  const VisitRecord killed = KilledInsideThePayOut(day, 0, kSeed);
  ASSERT_TRUE(killed.fault.empty()) << killed.Describe();
  ASSERT_FALSE(TallyAnnsDay(day).lockFiles.empty()) << "the killed run left no lock file";
  ASSERT_TRUE(dir.Exists(kRunsFile));
  const auto before = dir.Snapshot();

  for (int look = 0; look < 2; ++look) {
    ProgramRun run(dir, VisitsRun());
    ASSERT_EQ(run.Wait(), 0) << run.Describe();
    const std::string out = run.LocalOutput();
    EXPECT_NE(out.find("A pay-out is pending: player 0's visit of " + TodayDateText() +
                       " was cut short while it was paid"),
              std::string::npos)
        << out;
    // The stamps' lock and that of Ann's mail, where the run was killed.
    for (const char* lock : {" YULDEN.DTX", " MAIL0.DAX"})
      EXPECT_NE(out.find(lock), std::string::npos) << lock << " in\n" << out;
    EXPECT_EQ(SnapshotChanges(before, dir.Snapshot()), "") << "look " << look;
  }

  ProgramRun later(dir, day.Node(1, kSeed + 60));
  std::mt19937 choices(1);
  const VisitRecord laterVisit = WalkVisit(later, choices);
  EXPECT_TRUE(laterVisit.refused) << laterVisit.Describe();
  EXPECT_EQ(NotExactlyOnce(TallyAnnsDay(day), {&killed}), "");
}

}  // namespace
}  // namespace yulden::e2e
