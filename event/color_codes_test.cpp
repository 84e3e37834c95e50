/*
 * Tests the two uses of back-quote codes: removing them from a name, and turning them into colour
 * changes on the caller's screen. The stripping cases compare strings. The printing cases send
 * text through a real Door to a fake line, then feed the sent bytes to a terminal emulator and
 * read letters and colours back cell by cell.
 */
#include "event/color_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "tests/support/fake_run.h"
#include "tests/support/vterm_screen.h"

namespace yulden {
namespace {

TEST(StripColorCodes, DropsEachBackQuoteWithTheCharacterAfterIt) {
  struct Case {
    std::string text, stripped;
  };
  const std::vector<Case> cases = {
      {"Bob", "Bob"},     {"`@Bob", "Bob"}, {"`@B`0ob`.", "Bob"},
      {"Bob`", "Bob"},     // a back-quote at the end goes alone
      {"``2Bob", "2Bob"},  // the first swallows the second
      {"`", ""},          {"", ""},
  };
  for (const Case& c : cases) {
    std::string result;
    StripColorCodes(c.text, result);
    EXPECT_EQ(result, c.stripped) << c.text;
  }
}

// The result starts non-empty, so an implementation that assigned instead of appending would lose
// "Sir ".
TEST(StripColorCodes, AppendsToTheResult) {
  std::string result = "Sir ";
  StripColorCodes("`$Bob", result);
  EXPECT_EQ(result, "Sir Bob");
}

// As the caller and the sysop see it, rendered by a terminal.

using e2e::VtermScreen;

// A door open to an ANSI caller, with cyan in force before each case.
struct Caller : FakeRun {
  Caller() : FakeRun(FakeRun::Caller::kRemoteAnsi) { door.SetColor(3, 0); }
  // The flush comes first because text still held by the door would be missing from line.sent.
  void Render(VtermScreen& screen) {
    door.Flush();
    screen.Feed(line.sent);
  }
};

// Must match the colour the Caller constructor sets; cases in which no code takes effect expect it
// back.
constexpr int kBefore = 3;

TEST(PrintColorCoded, ShowsEachLetterInItsCodesColour) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;    // the letters on row 1 from column 1
    std::vector<int> fg;  // their colours
    int after;            // colour of an "X" printed next
  };
  // In "`4Re`.d" the first code sets 4, the unlisted "." selects nothing new, and 4 is set again,
  // so the "d" is red too. In the last case each selector is followed by itself as the visible
  // letter. The fg list needs one entry per shown letter, because the loop below indexes it by
  // position.
  const std::vector<Case> cases = {
      {"no code keeps the colour in force", "Bob", "Bob", {3, 3, 3}, kBefore},
      {"a leading green code", "`2Bob", "Bob", {2, 2, 2}, 2},
      {"light red, then light green", "`@B`0ob", "Bob", {12, 10, 10}, 10},
      {"an unlisted first code selects nothing", "`.Bob", "Bob", {3, 3, 3}, kBefore},
      {"an unlisted code after red stays red", "`4Re`.d", "Red", {4, 4, 4}, 4},
      {"a letter selects nothing either", "`4R`xed", "Red", {4, 4, 4}, 4},
      {"yellow stays in force afterwards", "Gold`$", "Gold", {3, 3, 3, 3}, 14},
      {"a lone back-quote at the end is ignored", "Bob`", "Bob", {3, 3, 3}, kBefore},
      {"of two back-quotes the first swallows the second", "``2Bob", "2Bob", {3, 3, 3, 3}, kBefore},
      {"control characters never reach the screen",
       "B\x1b[2Jo\x07"
       "b",
       "B[2Job",
       {3, 3, 3, 3, 3, 3},
       kBefore},
      {"a control character is a selector like any other",
       "`\x01@Bob",
       "@Bob",
       {3, 3, 3, 3},
       kBefore},
      {"every listed selector",
       "`11`22`33`44`55`66`77`88`99`00`!!`@@`##`$$`%%",
       "1234567890!@#$%",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       15},
  };
  for (const Case& c : cases) {
    Caller caller;
    PrintColorCoded(caller.door, c.text);
    // Shows which colour is still in force once the text has ended.
    caller.door.PrintText("X");
    VtermScreen screen;
    caller.Render(screen);
    const int n = static_cast<int>(c.shown.size());
    EXPECT_EQ(screen.Text(1, 1, n + 1), c.shown + "X") << c.what;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(screen.Cell(1, i + 1).fg, c.fg[i]) << c.what << ", letter " << i + 1;
      EXPECT_EQ(screen.Cell(1, i + 1).bg, 0) << c.what;
    }
    EXPECT_EQ(screen.Cell(1, n + 1).fg, c.after) << c.what << ", afterwards";
  }
}

TEST(PrintColorCoded, ANameWithoutCodesGoesOutInOnePiece) {
  Caller caller;
  // Sends the constructor's colour change now, so that the count and the bytes below belong to the
  // name alone.
  caller.door.Flush();
  caller.line.sent.clear();
  const int before = caller.line.sendAttempts;
  PrintColorCoded(caller.door, "Sir Bob");
  caller.door.Flush();
  EXPECT_EQ(caller.line.sent, "Sir Bob");
  EXPECT_EQ(caller.line.sendAttempts, before + 1);
}

TEST(PrintColorCoded, ControlCharactersOfANameNeverReachTheScreen) {
  Caller caller;
  // The literal is split because a hex escape takes in the hex digits that follow it: joined,
  // "\x03" and "6b" would read as one escape.
  PrintColorCoded(caller.door,
                  "B\x1b[2J\x07o\x03"
                  "6b");
  PrintColorCoded(caller.door, " `2A\x1b[1;1Hnn");
  VtermScreen screen;
  caller.Render(screen);
  EXPECT_EQ(screen.Row(1), "B[2Jo6b A[1;1Hnn");
  // A bell leaves no mark on a rendered screen, so its absence is checked in the bytes.
  EXPECT_EQ(caller.line.sent.find('\x07'), std::string::npos);
  // Column 10 is the "[" left of the second escape sequence, still in the green set before the
  // "A".
  EXPECT_EQ(screen.Cell(1, 10).fg, 2);
}

}  // namespace
}  // namespace yulden
