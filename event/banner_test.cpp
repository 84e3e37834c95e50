/*
 * Checks the status text as a plain string, then the banner as two rendered screens, one fed with
 * the bytes sent to the caller and one with those written to the local terminal. Comparing the two
 * shows that title and rule reach both sides while row 25 stays local. The door has to be flushed
 * before either byte stream is read.
 */
#include "event/banner.h"

#include <gtest/gtest.h>

#include <string>

#include "hostfiles/drop_file.h"
#include "tests/support/fake_run.h"
#include "tests/support/vterm_screen.h"

namespace yulden {
namespace {

DropInfo Caller(std::int32_t baud, std::string port) {
  DropInfo drop;
  drop.firstName = "Seth";
  drop.lastName = "Able";
  // The coded name differs from the plain one, so a text built from the wrong field would show the
  // back-quote code.
  drop.playerName = "`@Bob";
  drop.commPort = port;
  drop.baudRate = baud;
  return drop;
}

TEST(StatusText, NamesTheCallerThePlayerThePortAndTheSpeed) {
  struct Case {
    DropInfo drop;
    std::string plainName;
    std::string text;
  };
  DropInfo controls = Caller(0, "0");
  controls.firstName = "Se\x1b[2Jth";
  // In the last case the escape and bell bytes go, but the harmless-looking rest of the sequence,
  // "[2J", stays as ordinary letters.
  const std::vector<Case> cases = {
      {Caller(0, "0"), "Bob", "Seth Able (Bob) on port 0 at 0"},
      {Caller(38400, "2"), "Bob", "Seth Able (Bob) on port 2 at 38400"},
      {Caller(-1, "1"), "Bob", "Seth Able (Bob) on port 1 at-1"},
      {controls, "B\x07ob", "Se[2Jth Able (Bob) on port 0 at 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusText(c.drop, c.plainName), c.text);
}

// As the caller and the sysop see it, rendered by a terminal.

using e2e::VtermScreen;

// Robert Smith playing Bob, calling on port 5 at 38400 bit/s with ANSI.
struct Banner : FakeRun {
  // Inside this struct Caller means the enumeration inherited from FakeRun, not the helper
  // function above.
  Banner() : FakeRun(Caller::kRemoteAnsi, {}, "/tmp/") {
    run.drop.firstName = "Robert";
    run.drop.lastName = "Smith";
    run.drop.playerName = "`@Bob";
    run.drop.commPort = std::string("5");
    run.drop.baudRate = 38400;
    run.plainName = "Bob";
  }
};

TEST(DrawBanner, TitleAndRuleForTheCallerStatusLineOnlyLocally) {
  Banner b;
  DrawBanner(b.run);
  // The X makes the cursor position and colour that DrawBanner leaves behind visible.
  b.door.PrintText("X");
  b.door.Flush();

  VtermScreen caller;
  caller.Feed(b.line.sent);
  VtermScreen local;
  local.Feed(b.terminal.written);

  for (const VtermScreen* screen : {&caller, &local}) {
    EXPECT_EQ(screen->Text(1, 32, 15), "'Tis THE YULDEN");
    EXPECT_EQ(screen->Cell(1, 32).fg, 15);
    EXPECT_EQ(screen->Row(1), std::string(31, ' ') + "'Tis THE YULDEN");
    std::string rule;
    for (int i = 0; i < 20; ++i) rule += "-=-=";
    EXPECT_EQ(screen->Row(2), rule);
    const int colours[4] = {12, 10, 14, 9};
    for (int col = 1; col <= 80; ++col)
      EXPECT_EQ(screen->Cell(2, col).fg, colours[(col - 1) % 4]) << "column " << col;
    EXPECT_EQ(screen->Row(3), "");
    // The scene goes on at (4, 1) in green.
    EXPECT_EQ(screen->Text(4, 1, 1), "X");
    EXPECT_EQ(screen->Cell(4, 1).fg, 2);
  }

  EXPECT_EQ(caller.Row(25), "");
  // The raw bytes are searched too, since a title sent and then erased would leave row 25 looking
  // empty.
  EXPECT_EQ(b.line.sent.find("YULDENS"), std::string::npos);

  const std::string status = "Robert Smith (Bob) on port 5 at 38400";
  // One blank, 37 characters of status and 26 blanks make 64 columns, so the title starts at 65;
  // its 12 characters and 4 blanks end at 80.
  EXPECT_EQ(local.Text(25, 1, 80),
            " " + status + std::string(63 - status.size(), ' ') + "YULDENS 2001    ");
  for (int col : {1, 2, 40, 64, 80}) {
    EXPECT_EQ(local.Cell(25, col).fg, 11) << col;
    EXPECT_EQ(local.Cell(25, col).bg, 13) << col;
  }
  EXPECT_EQ(local.Cell(25, 65).fg, 10);
  EXPECT_EQ(local.Cell(25, 65).bg, 13);
}

TEST(DrawStatusLine, ALongTextRunsUnderTheTitleAndStopsAtTheLastColumn) {
  struct Case {
    const char* first;
    const char* last;
    const char* row;
  };
  // The first text has 78 characters and ends at column 79, so "400" shows behind the title. The
  // second has 94, is cut to 79 and ends at column 80 with " on ".
  const Case cases[] = {
      {"Bartholomew-Maximilian", "Featherstonehaugh-Cholmondeley",
       " Bartholomew-Maximilian Featherstonehaugh-Cholmondeley (Bob) on YULDENS 2001400 "},
      {"Bartholomew-Maximilian-Augustus", "Featherstonehaugh-Cholmondeley-Smythe",
       " Bartholomew-Maximilian-Augustus Featherstonehaugh-Cholmondeley-YULDENS 2001 on "},
  };
  for (const Case& c : cases) {
    Banner b;
    b.run.drop.firstName = c.first;
    b.run.drop.lastName = c.last;
    DrawStatusLine(b.door.Direct(), b.run.drop, b.run.plainName);
    b.door.Flush();
    VtermScreen local;
    local.Feed(b.terminal.written);

    EXPECT_EQ(local.Text(25, 1, 80), c.row);
    EXPECT_EQ(local.Row(24), "") << "nothing wrapped or scrolled";
    EXPECT_EQ(local.Cell(25, 64).fg, 11);
    EXPECT_EQ(local.Cell(25, 65).fg, 10);
  }
}

}  // namespace
}  // namespace yulden
