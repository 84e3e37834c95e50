/*
 * Plays the whole three-screen story once per Evening and then examines the recording. The bytes
 * sent to the caller are cut at the screen clears and rendered to check text, colours and the two
 * drawings, while the times recorded by the local terminal show where the story pauses. The keys
 * left on the line tell how many the three prompts consumed. The story has finished by the time
 * the constructor returns, so the tests only read results.
 */
#include "event/evening_story.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "door/door.h"
#include "tests/support/fake_run.h"
#include "tests/support/screen_cells.h"
#include "tests/support/vterm_screen.h"

namespace yulden {
namespace {

using e2e::VtermScreen;

// The evening story for an ANSI caller who answers the three "<MORE>"s with
// the keys given.
struct Evening : FakeRun {
  // The keys must be queued before EveningStory runs, as it plays to its end right here and no
  // test can add one midway. The default blanks satisfy the third prompt as well, which is
  // choosier than the others.
  explicit Evening(std::deque<std::uint8_t> keys = {' ', ' ', ' '}) : FakeRun(Caller::kRemoteAnsi) {
    run.drop.playerName = "`@Bob";
    run.plainName = "Bob";
    line.incoming = std::move(keys);
    EveningStory(run);
    door.Flush();  // what the last wait's answer printed
  }

  // The caller's screen as screen n (from 1) left it, just before the next
  // one cleared it.
  std::unique_ptr<VtermScreen> Screen(int n) const {
    // Holds the offset of each clear-screen sequence. DrawBanner clears once per screen, hence the
    // three expected below.
    std::vector<std::size_t> clears;
    for (std::size_t at = line.sent.find("\x1b[2J"); at != std::string::npos;
         at = line.sent.find("\x1b[2J", at + 1))
      clears.push_back(at);
    EXPECT_EQ(clears.size(), 3u);
    auto screen = std::make_unique<VtermScreen>();
    // Screen n ends where clear n + 1 begins, which is clears[n] counted from 0. Screen 3 has no
    // clear after it and runs to the end of the bytes. Feeding from offset 0 keeps the colours and
    // cursor state set earlier.
    const std::size_t end = static_cast<std::size_t>(n) < clears.size()
                                ? clears[static_cast<std::size_t>(n)]
                                : line.sent.size();
    screen->Feed(line.sent.substr(0, end));
    return screen;
  }
  // The tick, counted from the start of the story, in which `text` was shown.
  MonoNanos TickOf(std::string_view text) const {
    MonoNanos when = terminal.TimeOf(text);
    EXPECT_GE(when, 0) << "never written: " << text;
    // Both times are rounded down to whole ticks before the subtraction, so the result counts tick
    // boundaries passed, not time elapsed since the start.
    return when / kTick - start / kTick;
  }

  // Has to agree with the fake clock's first reading, or the tick numbers expected below would all
  // shift.
  MonoNanos start = 1000 * kSecond;  // the fake clock's start
};

using e2e::ExpectCells;

TEST(EveningStory, ScreenOneTheRedPresentWithItsYellowBowBesideTheText) {
  Evening evening;
  auto screen = evening.Screen(1);
  // One light red block at column 59 and four red ones at 60 to 63 make a row; the blank at 64
  // shows that it ends there.
  for (int row = 8; row <= 15; ++row) {
    SCOPED_TRACE("present row " + std::to_string(row));
    ExpectCells(*screen, row, 59, "\xDB", 12);
    ExpectCells(*screen, row, 60, "\xDB\xDB\xDB\xDB", 4);
    EXPECT_EQ(screen->Cell(row, 64).ch, ' ');
  }
  ExpectCells(*screen, 7, 61, "\x06", 14);
  // The text before the bow is padded to 60 columns, which puts the bow at 61, the middle of the
  // present's columns 59 to 63.
  EXPECT_EQ(screen->Text(7, 59, 5), "  \x06  ");

  ExpectCells(*screen, 5, 1, "A busy day in the realm...", 2);
  ExpectCells(*screen, 7, 1, "Many enjoyable tasks to perform...", 2);
  ExpectCells(*screen, 9, 1, "Smiling warriors pass you by...", 2);
  ExpectCells(*screen, 11, 1, "Each greets you with friendly words...", 2);
  ExpectCells(*screen, 13, 1, "Your children scurry to keep up...", 2);
  // The line written first on row 15 is gone under the one after it.
  EXPECT_EQ(screen->Text(15, 1, 58),
            "their little arms laden with packages..." + std::string(18, ' '));
  ExpectCells(*screen, 15, 1, "their little arms laden with packages...", 2);
  EXPECT_EQ(screen->Row(17), "But soon to home, to family, to unconditional love");
  EXPECT_EQ(screen->Row(19), "A wonderful feeling overcomes you as you make your way...");
  EXPECT_EQ(screen->Row(22), "<MORE>");
  // These rows lie between the story's lines, so a line placed one row off would show up here.
  for (int row : {4, 6, 16, 18, 20, 21, 23}) EXPECT_EQ(screen->Row(row), "") << "row " << row;
}

TEST(EveningStory, ScreenTwoTheTreeGrowsLineByLineCentredOnColumn67) {
  Evening evening;
  auto screen = evening.Screen(2);
  struct TreeRow {
    int row, col, needles;
  };
  // The left edge is 67 less half the needles, rounded down: 7 needles start at 67 - 3 = 64 and
  // end at 70. The width grows by two per row, across the four GrowTree calls.
  const TreeRow tree[] = {{8, 67, 1},  {9, 66, 3},   {10, 65, 5},  {11, 64, 7},
                          {12, 63, 9}, {13, 62, 11}, {14, 61, 13}, {15, 60, 15}};
  for (const TreeRow& r : tree) {
    SCOPED_TRACE("tree row " + std::to_string(r.row));
    ExpectCells(*screen, r.row, r.col, std::string(static_cast<std::size_t>(r.needles), '\x92'),
                10);
    // Blanks on both sides prove the exact width; a row drawn too wide would still pass the check
    // above.
    EXPECT_EQ(screen->Cell(r.row, r.col - 1).ch, ' ');
    EXPECT_EQ(screen->Cell(r.row, r.col + r.needles).ch, ' ');
  }
  ExpectCells(*screen, 16, 67, "\xDB", 6);
  EXPECT_EQ(screen->Text(16, 66, 3), " \xDB ");

  EXPECT_EQ(screen->Row(5), "The children off to hide as they wrap their gifts...");
  EXPECT_EQ(screen->Row(7), "While you prepare their bedtime snack...");
  // These lines are printed without a colour of their own, right after a part of the tree, so they
  // are green only because GrowTree sets green again when it is done.
  ExpectCells(*screen, 10, 1, "Well fed, the tiny head off to bed...", 2);
  ExpectCells(*screen, 12, 1, "but AHA!", 2);
  ExpectCells(*screen, 14, 1, "As usual - they're back!", 2);
  ExpectCells(*screen, 16, 1, "Donuts and milk left by the fire for an expected visitor...", 2);
  EXPECT_EQ(screen->Row(18),
            "And finally, they're well tucked in, while visions of sugar plums...");
  EXPECT_EQ(screen->Row(20), "dance in their heads...");
  EXPECT_EQ(screen->Row(23), "<MORE>");
}

TEST(EveningStory, ScreenThreeTheChildsWordsInLightRed) {
  Evening evening;
  auto screen = evening.Screen(3);
  EXPECT_EQ(screen->Row(4), "One in particular catches your attention...");
  EXPECT_EQ(screen->Row(6), "a crudely drawn picture  ... but the message is what's important...");
  EXPECT_EQ(screen->Row(8), "It says, simply....");
  ExpectCells(*screen, 10, 5, "\"THANK YUO\"", 12);
  ExpectCells(*screen, 12, 1, "and crayoned at the bottom, in large block letters...", 2);
  ExpectCells(*screen, 14, 5, "\"FRUM ALL THe CHILDRN THAT wERE HELPD LAST YEAR\"", 12);
  EXPECT_EQ(screen->Row(10), "    \"THANK YUO\"");
  EXPECT_EQ(screen->Row(14), "    \"FRUM ALL THe CHILDRN THAT wERE HELPD LAST YEAR\"");
  ExpectCells(*screen, 16, 1,
              "You wipe at your eyes as you remember what a few gold pieces can do...", 2);
  EXPECT_EQ(screen->Text(18, 1, 50), "and so to sleep...  and dream...  and remember... ");
  EXPECT_EQ(screen->Row(21), "<MORE>");
}

TEST(EveningStory, TheFirstTwoMoresTakeAnyKeyTheThirdOnlyOneOfTheDefaultSet) {
  struct Case {
    const char* what;
    std::deque<std::uint8_t> keys;
    std::deque<std::uint8_t> left;
  };
  // In the first case the first two prompts take 0x1b and 0x01; the third passes over 0x1b, the
  // back-quote, "~" and 0x02 and accepts "y". In the second the third prompt skips "/" and 0x1b
  // and accepts the carriage return. The key left over shows that nothing was read beyond the
  // accepted one.
  const std::vector<Case> cases = {
      {"Escape, then a control key", {0x1b, 0x01, 0x1b, '`', '~', 0x02, 'y', 'z'}, {'z'}},
      {"a back-quote and a slash", {'`', '/', '/', 0x1b, '\r', 'z'}, {'z'}},
      {"letters", {'a', 'b', 'c', 'd'}, {'d'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Evening evening(c.keys);
    EXPECT_EQ(evening.line.incoming, c.left);
    // The third: a blank before the wait, a blank for the key, a line end.
    const std::string& sent = evening.line.sent;
    const std::string tail = "\x1b[21;1H<MORE>  \r\n";
    EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
  }
}

TEST(EveningStory, PausesTwoTicksWhereTheStoryPauses) {
  Evening evening;
  // Screen 1 is drawn at once and its key was waiting: screen 2 starts in
  // the story's first tick.
  EXPECT_EQ(evening.TickOf("A busy day in the realm..."), 0);
  EXPECT_EQ(evening.TickOf("The children off to hide as they wrap their gifts..."), 0);
  EXPECT_EQ(evening.TickOf("Well fed, the tiny head off to bed..."), 0);
  EXPECT_EQ(evening.TickOf("but AHA!"), 2);
  // The cursor moves to row 14 a pause ahead of the words, so the move is seen at tick 4 and the
  // text at 6. The tree's own row 14 starts at column 61 and cannot match this sequence.
  EXPECT_EQ(evening.TickOf("\x1b[14;1H"), 4);
  EXPECT_EQ(evening.TickOf("As usual - they're back!"), 6);
  EXPECT_EQ(evening.TickOf("Donuts and milk left by the fire for an expected visitor..."), 8);
  EXPECT_EQ(evening.TickOf("And finally, they're well tucked in, while visions of sugar plums..."),
            10);
  EXPECT_EQ(evening.TickOf("dance in their heads..."), 12);
  // Same tick as the line before: the prompt between them finds its key already waiting.
  EXPECT_EQ(evening.TickOf("One in particular catches your attention..."), 12);
  EXPECT_EQ(evening.TickOf("a crudely drawn picture  ... but the message is what's important..."),
            14);
  EXPECT_EQ(evening.TickOf("It says, simply...."), 16);
  EXPECT_EQ(evening.TickOf("\"THANK YUO\""), 18);
  EXPECT_EQ(evening.TickOf("and crayoned at the bottom, in large block letters..."), 20);
  // The line before it is printed without a pause, so both fall in tick 20.
  EXPECT_EQ(evening.TickOf("\"FRUM ALL THe CHILDRN THAT wERE HELPD LAST YEAR\""), 20);
  EXPECT_EQ(
      evening.TickOf("You wipe at your eyes as you remember what a few gold pieces can do..."), 22);
  EXPECT_EQ(evening.TickOf("and so to sleep...  and dream...  and remember... "), 24);
}

TEST(EveningStory, TellsEveryPlayerTheSameAndDrawsNoRandomNumber) {
  Evening evening;
  // The fixture sets both forms of the player's name, so a story that used either would be caught
  // here.
  EXPECT_EQ(evening.line.sent.find("Bob"), std::string::npos);
  EXPECT_TRUE(evening.random.asked.empty());
}

}  // namespace
}  // namespace yulden
