// A first visit of the day, end to end over a socketpair: the evening
// story's three screens, the morning, the tree scene and its twinkling sky,
// then the closing scene, as the caller's terminal shows them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_cells.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {
namespace {

// Each of these four predicates pairs a line of the scene with "<MORE>" at its own row, so a wait
// on one ends only when the prompt is drawn too and a key sent next answers that prompt.
bool AtEveningOne(const VtermScreen& s) {
  return s.Row(5) == "A busy day in the realm..." && s.Text(22, 1, 6) == "<MORE>";
}
bool AtEveningTwo(const VtermScreen& s) {
  return s.Row(5) == "The children off to hide as they wrap their gifts..." &&
         s.Text(23, 1, 6) == "<MORE>";
}
bool AtEveningThree(const VtermScreen& s) {
  return s.Row(4) == "One in particular catches your attention..." && s.Text(21, 1, 6) == "<MORE>";
}
bool AtDedication(const VtermScreen& s) {
  return s.Contains("Dedicated to the many children") && s.Text(22, 1, 6) == "<MORE>";
}

class FirstVisit : public ::testing::Test {
 protected:
  // The player list and the old day stamp are written before the run is built, so the program
  // finds them when it starts. That is why run_ is a pointer filled in here and not a plain
  // member.
  FirstVisit() {
    dir_.WritePlayers({"Ann", "`@Bob"});
    // The old stamp makes this the first visit of the day; both tests read it back at the end to
    // see whether the visit was recorded.
    dir_.WriteDayStamp(1, kLongAgo);
    run_ = std::make_unique<ProgramRun>(dir_, CallsIn(dir_, 1, 1, "`@Bob"));
  }

  LordDir dir_;
  // Declared after dir_, so it is destroyed first and the directory outlasts the run.
  std::unique_ptr<ProgramRun> run_;
};

TEST_F(FirstVisit, TheEveningStoryThenTheMorningThenTheTreeThenTheClosingScene) {
  ProgramRun& run = *run_;
  const VtermScreen& screen = run.CallerScreen();

  ASSERT_TRUE(run.ReadUntil(AtEveningOne)) << run.Describe();
  // A bar five cells wide: column 59 in colour 12, columns 60 to 63 in colour 4.
  for (int row = 8; row <= 15; ++row) {
    ExpectCells(screen, row, 59, "\xDB", 12);
    ExpectCells(screen, row, 60, "\xDB\xDB\xDB\xDB", 4);
  }
  ExpectCells(screen, 7, 61, "\x06", 14);
  // The text fills columns 1 to 40 and 18 blanks reach column 58, so the five blocks are the bar
  // checked above, at 59 to 63.
  EXPECT_EQ(screen.Row(15), "their little arms laden with packages..." + std::string(18, ' ') +
                                "\xDB\xDB\xDB\xDB\xDB");
  EXPECT_EQ(screen.FindRow("unable to hold hands"), 0);
  run.SendKeys("\x1b");  // any key at all

  ASSERT_TRUE(run.ReadUntil(AtEveningTwo)) << run.Describe();
  for (int row = 8; row <= 15; ++row) {
    // The tree widens by two cells a row, centred on column 67: row 8 has 1 needle at column 67,
    // row 15 has 15 from column 60 to 74.
    const int needles = 2 * (row - 8) + 1;
    ExpectCells(screen, row, 67 - needles / 2,
                std::string(static_cast<std::size_t>(needles), '\x92'), 10);
  }
  ExpectCells(screen, 16, 67, "\xDB", 6);
  run.SendKeys("\x01");  // a control key too

  ASSERT_TRUE(run.ReadUntil(AtEveningThree)) << run.Describe();
  ExpectCells(screen, 10, 5, "\"THANK YUO\"", 12);
  ExpectCells(screen, 14, 5, "\"FRUM ALL THe CHILDRN THAT wERE HELPD LAST YEAR\"", 12);
  // This "<MORE>" takes only a key of the default set.
  const std::size_t before = run.CallerBytes().size();
  // Draining the line after each key makes sure that the key has left it before the output is
  // judged.
  for (const char* key : {"\x1b", "\x01", "`"}) {
    run.SendKeys(key);
    ASSERT_TRUE(run.WaitLineDrained()) << run.Describe();
  }
  run.Settle();
  // The byte count also catches a redraw that would leave the screen looking the same.
  EXPECT_EQ(run.CallerBytes().size(), before) << run.Describe();
  EXPECT_TRUE(AtEveningThree(screen)) << run.Describe();
  run.SendKeys(" ");

  FirstVisitCaller caller(run);
  ASSERT_TRUE(caller.Await("Your wish ")) << run.Describe();
  ASSERT_TRUE(caller.ExamineStocking().has_value()) << run.Describe();
  ASSERT_TRUE(caller.OpenPresent('1')) << run.Describe();
  ASSERT_TRUE(caller.ToTree()) << run.Describe();
  ExpectCells(screen, 4, 74, "*", 15);
  ExpectCells(screen, 5, 59, "\x06", 14);
  ExpectCells(screen, 7, 58, "\xEA", 12, true);
  ExpectCells(screen, 8, 62, "\xEA", 14, true);
  ExpectCells(screen, 19, 46, "\xF4\xF5\xF4", 10);
  ExpectCells(screen, 21, 59, "\xDB\xDB", 6);
  ExpectCells(screen, 5, 7, "To each and every one...", 11);
  ExpectCells(screen, 23, 1, "<MORE>", 2);
  run.SendKeys("x");  // ends the twinkling

  ASSERT_TRUE(run.ReadUntil(AtDedication)) << run.Describe();
  run.SendKeys(" ");
  ASSERT_TRUE(run.ReadUntil("Escorting you back to Other Places on Test BBS")) << run.Describe();
  // The stamp is read only after the program has ended, when it can no longer change.
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_EQ(dir_.ReadDayStamp(1), TodayDayNumber());
  EXPECT_FALSE(dir_.Exists("DEBUG.MUL"));
}

TEST_F(FirstVisit, ACallerWhoHangsUpWhileTheSkyTwinklesEndsTheRunWithoutTheDaysStamp) {
  ProgramRun& run = *run_;
  FirstVisitCaller caller(run);
  // Goes through the evening screens by way of the helper, since the test above checks them cell
  // by cell.
  ASSERT_TRUE(caller.ToWakeUpMenu()) << run.Describe();
  ASSERT_TRUE(caller.ExamineStocking().has_value()) << run.Describe();
  ASSERT_TRUE(caller.OpenPresent('3')) << run.Describe();
  ASSERT_TRUE(caller.ToTree()) << run.Describe();
  // The line closes with no key sent, so the twinkling has to end on the hangup alone, and still
  // with exit code 0.
  run.CloseLine();
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_EQ(run.LocalOutput().find("Dedicated"), std::string::npos);
  // The old stamp still stands: a visit cut off before the closing scene does not count as
  // today's.
  EXPECT_EQ(dir_.ReadDayStamp(1), kLongAgo);
  for (const std::string& name : dir_.FileNames())
    EXPECT_FALSE(name.ends_with("X") || name.ends_with("x")) << "lock left: " << name;
}

}  // namespace
}  // namespace yulden::e2e
