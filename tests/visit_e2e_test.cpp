// Whole visits of the real program, with the test as the caller on a
// socketpair and as the sysop at the local screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {
namespace {

const std::string kName = "`@B`0ob";
const std::set<std::string> kFilesOfAVisit = {"INFO.1", "PLAYER.DAT", "YULDEN.DTE", "yulden"};

// Player 1 (record 2) calls in on node 1; player 0 has a stamp of its own
// that no visit of player 1 may touch.
void PrepareVisit(const LordDir& dir, std::int32_t stamp, const std::string& minutes = "30") {
  DropFile drop;
  drop.playerNumber = 1;
  drop.playerName = kName;
  drop.minutesLeft = minutes;
  CallsIn(dir, 1, drop);
  dir.WritePlayers({"Ann", kName, "Deleted Account"});
  dir.WriteDayStamp(0, kLongAgo);
  dir.WriteDayStamp(1, stamp);
}

RunOptions Node1() {
  RunOptions options;
  options.args = {"1"};
  return options;
}

std::set<std::string> FilesWithout(const LordDir& dir, const std::string& name) {
  std::set<std::string> files = dir.FileNames();
  files.erase(name);
  return files;
}

TEST(VisitTest, ARepeatVisitIsRefusedThenClosedAndStampedAgain) {
  LordDir dir;
  const std::int32_t today = TodayDayNumber();
  PrepareVisit(dir, today);
  // An old file time shows whether the stamp is written again.
  const auto oldTime = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(dir.File("YULDEN.DTE"), oldTime);
  ProgramRun run(dir, Node1());

  ASSERT_TRUE(run.ReadUntil([](const VtermScreen& s) { return s.Row(10) == "Press a key, Bob"; }))
      << run.Describe();
  const VtermScreen& screen = run.CallerScreen();
  EXPECT_EQ(screen.Row(1), std::string(31, ' ') + "'Tis THE YULDEN");
  EXPECT_EQ(screen.Cell(2, 1).fg, 12);
  EXPECT_EQ(screen.Row(5), "'Tis the yulden....   comes but once a year....");
  EXPECT_EQ(screen.Row(7), "Of course in this realm, 't comes but once a day....");
  for (int row : {5, 7, 10})
    for (int col : {1, 20})
      EXPECT_EQ(screen.Cell(row, col).fg, 2) << "row " << row << ", column " << col;
  EXPECT_EQ(screen.Cell(10, 14).fg, 12);  // B
  EXPECT_EQ(screen.Cell(10, 15).fg, 10);  // o
  EXPECT_EQ(screen.Cell(10, 16).fg, 10);  // b
  for (int row : {3, 4, 6, 8, 9, 11, 25}) EXPECT_EQ(screen.Row(row), "") << "row " << row;
  EXPECT_EQ(run.CallerBytes().find("YULDENS"), std::string::npos);
  EXPECT_EQ(run.CallerBytes().find("Robert Smith"), std::string::npos);
  EXPECT_NE(run.LocalScreen().Row(25).find("Robert Smith (Bob) on port 5 at 38400"),
            std::string::npos)
      << run.Describe();

  run.SendKeys("x");
  ASSERT_TRUE(run.ReadUntil("<MORE>")) << run.Describe();
  EXPECT_EQ(screen.Row(7),
            std::string(9, ' ') + "Dedicated to the many children in New York, Washington,");
  EXPECT_EQ(screen.Row(9),
            std::string(9, ' ') + "and elsewhere throughout the world who have lost so very,");
  EXPECT_EQ(screen.Row(11), std::string(9, ' ') + "very much in these troubled times...");
  EXPECT_EQ(screen.Row(22), "<MORE>");

  run.SendKeys(" ");
  ASSERT_TRUE(run.ReadUntil("Escorting you back to Other Places on Test BBS")) << run.Describe();
  EXPECT_EQ(run.Wait(), 0) << run.Describe();

  EXPECT_EQ(dir.ReadDayStamp(1), today);
  EXPECT_GT(std::filesystem::last_write_time(dir.File("YULDEN.DTE")), oldTime);
  EXPECT_EQ(dir.ReadDayStamp(0), kLongAgo);
  // No mail, no lock, no diagnostic; the praise comes one visit in five.
  EXPECT_EQ(FilesWithout(dir, "LogNow.TXT"), kFilesOfAVisit);
  if (dir.Exists("LogNow.TXT")) {
    EXPECT_EQ(dir.ReadLines("LogNow.TXT"),
              (std::vector<std::string>{
                  "  " + kName + " `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!",
                  "`.                                `2-`0=`2-`0=`2-`0=`2-"}));
  }
  EXPECT_EQ(screen.Row(5), "");
  EXPECT_EQ(screen.Cursor().row, 1);
  EXPECT_EQ(screen.Cursor().col, 1);
}

TEST(VisitTest, AVisitCutOffLeavesNoStampForTodayAndNoLock) {
  enum class Cut { kHangUp, kSigterm, kNone };
  struct Case {
    const char* what;
    std::int32_t stamp;  // 0: today
    std::string minutes;
    std::string waitFor;  // empty: a first visit played to the closing scene's <MORE>
    Cut cut;
  };
  const std::vector<Case> cases = {
      {"carrier lost at the closing scene's <MORE>", kLongAgo, "30", "", Cut::kHangUp},
      {"carrier lost at the refusal prompt", 0, "30", "Press a key, ", Cut::kHangUp},
      {"a hang-up signal at <MORE>", kLongAgo, "30", "", Cut::kSigterm},
      {"the time is up at the refusal prompt", 0, "0", "Time Has EXPIRED", Cut::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LordDir dir;
    const std::int32_t stamp = c.stamp == 0 ? TodayDayNumber() : c.stamp;
    PrepareVisit(dir, stamp, c.minutes);
    ProgramRun run(dir, Node1());
    std::set<std::string> files = kFilesOfAVisit;
    if (c.waitFor.empty()) {
      FirstVisitCaller caller(run);
      ASSERT_TRUE(caller.ToWakeUpMenu()) << run.Describe();
      ASSERT_TRUE(caller.ExamineStocking().has_value()) << run.Describe();
      ASSERT_TRUE(caller.OpenPresent('2')) << run.Describe();
      ASSERT_TRUE(caller.ToClosingMore()) << run.Describe();
      // Neither Ann's present (player 0), nor the news of it, nor the
      // player's own gains: all of them go out with the stamp alone.
    } else {
      ASSERT_TRUE(run.ReadUntil(c.waitFor)) << run.Describe();
    }
    if (c.cut == Cut::kHangUp) run.CloseLine();
    if (c.cut == Cut::kSigterm) run.Kill(SIGTERM);
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    EXPECT_EQ(run.LocalOutput().find("Escorting"), std::string::npos);
    EXPECT_EQ(dir.ReadDayStamp(1), stamp);
    EXPECT_EQ(dir.ReadDayStamp(0), kLongAgo);
    EXPECT_EQ(FilesWithout(dir, ""), files);
  }
}

TEST(VisitTest, AFaultUnderALockLeavesNoStampNoLockAndOneLogLine) {
  LordDir dir;
  PrepareVisit(dir, kLongAgo);
  // A player file that cannot be read: the fault comes while its lock is held.
  std::filesystem::remove(dir.File("PLAYER.DAT"));
  std::filesystem::create_directory(dir.File("PLAYER.DAT"));
  ProgramRun run(dir, Node1());
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_EQ(dir.ReadDayStamp(1), kLongAgo);
  std::set<std::string> expected = kFilesOfAVisit;
  expected.insert("DEBUG.MUL");
  EXPECT_EQ(dir.FileNames(), expected);
  EXPECT_EQ(dir.ReadLines("DEBUG.MUL").size(), 1u) << dir.ReadFile("DEBUG.MUL");
  EXPECT_EQ(run.CallerBytes(), "");
}

}  // namespace
}  // namespace yulden::e2e
