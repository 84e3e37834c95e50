#include "door/direct_screen.h"

#include <gtest/gtest.h>

#include "door/door.h"
#include "tests/support/fake_run.h"

namespace yulden {
namespace {

// The direct screen of a door open to a caller: the local screen only.
class DirectScreenTest : public testing::Test {
 protected:
  // What reached the local screen since the last look, once the door sent it.
  std::string Shown() {
    fake.door.Flush();
    return std::exchange(fake.terminal.written, {});
  }

  FakeRun fake{FakeRun::Caller::kRemoteAnsi};
  DirectScreen& screen = fake.door.Direct();
};

TEST_F(DirectScreenTest, EveryPrintCarriesItsOwnColour) {
  struct Case {
    int fg, bg;
    const char* sgr;
  };
  const Case cases[] = {
      {7, 0, "\x1b[0;37;40m"},     {12, 0, "\x1b[0;1;31;40m"}, {28, 0, "\x1b[0;1;5;31;40m"},
      {17, 0, "\x1b[0;5;34;40m"},  {15, 1, "\x1b[0;1;37;44m"}, {0, 13, "\x1b[0;30;105m"},
      {14, 8, "\x1b[0;1;33;100m"}, {6, 3, "\x1b[0;33;46m"},
  };
  for (const Case& c : cases) {
    screen.SetColor(c.fg, c.bg);
    screen.Print("x");
    EXPECT_EQ(Shown(), std::string(c.sgr) + "x") << c.fg << "," << c.bg;
  }
  screen.SetColor(32, 0);  // out of range: the colour stays
  screen.Print("y");
  EXPECT_EQ(Shown(), "\x1b[0;33;46my");
}

TEST_F(DirectScreenTest, CursorScreenAndLines) {
  screen.MoveTo(25, 1);
  screen.HideCursor();
  screen.ShowCursor();
  EXPECT_EQ(Shown(), "\x1b[25;1H\x1b[?25l\x1b[?25h");
  screen.PrintLine("Error Initializing Port!");
  screen.NewLine();
  EXPECT_EQ(Shown(), "\x1b[0;37;40mError Initializing Port!\r\n\r\n");
  screen.Clear();
  EXPECT_EQ(Shown(), "\x1b[0;37;40m\x1b[2J\x1b[H");
}

TEST_F(DirectScreenTest, WriteAtSavesAndRestoresInOneWrite) {
  screen.SetColor(15, 1);
  int before = fake.terminal.writes;
  screen.WriteAt(25, 1, "status");
  EXPECT_EQ(Shown(),
            "\x1b"
            "7\x1b[25;1H\x1b[0;1;37;44mstatus\x1b"
            "8");
  EXPECT_EQ(fake.terminal.writes, before + 1);
  EXPECT_EQ(fake.line.sent, "");  // the caller never sees it
}

TEST_F(DirectScreenTest, ItsTextStandsInOrderAmongTheConsoleOutput) {
  fake.door.PrintText("console ");
  screen.WriteAt(25, 1, "status");
  fake.door.PrintText("again");
  EXPECT_EQ(Shown(),
            "console \x1b"
            "7\x1b[25;1H\x1b[0;37;40mstatus\x1b"
            "8again");
  EXPECT_EQ(fake.line.sent, "console again");
}

}  // namespace
}  // namespace yulden
