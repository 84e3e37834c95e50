/*
 * Plays the morning scene against a fake caller: keys are queued, random draws are scripted, and
 * the bytes sent are replayed into a terminal screen that is read by row, column and colour. The
 * scene is a single call that blocks on keys, so most tests queue just enough of them to reach one
 * screen and let the next wait throw. The draws must be scripted in the order the scene makes
 * them: stocking, present, the friend's gift kind and amount (for a real friend only), then the
 * news line. Gains and texts for others are checked in the run context, as the scene itself writes
 * no file. The last test adds the closing scene and reads the mail files it leaves.
 */
#include "event/morning_scene.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/program_end.h"
#include "event/run_context.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"
#include "tests/support/screen_cells.h"
#include "tests/support/vterm_screen.h"

namespace yulden {
namespace {

using e2e::ExpectColours;
using e2e::LordDir;
using e2e::VtermScreen;

const std::string kRule =
    "`$-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2";
const std::string kSeparator = "`.                                `2-`0=`2-`0=`2-`0=`2-";

// Bob (player 3, "`@B`0ob": B light red, ob light green) on a remote ANSI
// line, with Ann (player 7, "`#A`9nn": A light magenta, nn light blue) as the
// friend, in a LORD directory that is also the current directory.
struct Morning : FakeRun {
  // The draws may be left out by tests that stop at the menu, which is reached without a draw.
  explicit Morning(std::vector<int> draws = {})
      : FakeRun(Caller::kRemoteAnsi, std::move(draws)), here(dir.Path()) {
    run.programDir = dir.Dir();
    run.drop.playerNumber = 3;
    run.drop.playerName = "`@B`0ob";
    run.plainName = "Bob";
    run.friendOf = {"`#A`9nn", 7};
  }

  void Type(std::string_view keys) {
    // The cast makes a key from 128 up arrive as its byte value even where char is signed.
    for (char c : keys) line.incoming.push_back(static_cast<std::uint8_t>(c));
  }
  // Runs the scene until it waits for a key that does not come.
  void RunToTheNextWait() {
    // The fake line throws logic_error when a key is wanted and none is queued. A scene that
    // returns normally fails here, so a test that plays to the end must call MorningScene itself.
    EXPECT_THROW(MorningScene(run), std::logic_error) << "the scene did not wait";
    EXPECT_TRUE(line.incoming.empty()) << "keys were left over";
  }
  // The caller's screen with everything printed so far (a pause sends
  // whatever output is still gathered).
  const VtermScreen& Screen() {
    door.TickPause(1);
    // The screen keeps its state between calls, so only the bytes sent since the last call are fed
    // to it.
    screen.Feed(std::string_view(line.sent).substr(fed));
    fed = line.sent.size();
    return screen;
  }

  // Must be declared before here, which is built from its path; members are destroyed in reverse,
  // so the directory outlives here.
  LordDir dir;
  InDirectory here;
  VtermScreen screen;
  std::size_t fed = 0;
};

// The name "Bob" with its codes from (row, col).
void ExpectBob(const VtermScreen& screen, int row, int col) {
  EXPECT_EQ(screen.Text(row, col, 3), "Bob");
  // Both column bounds are included. For a name at column 11, B is checked from 11 to 11 and ob
  // from 12 to 13; the codes themselves take no columns.
  ExpectColours(screen, row, col, col, 12);
  ExpectColours(screen, row, col + 1, col + 2, 10);
}

// The name "Ann" with its codes from (row, col).
void ExpectAnn(const VtermScreen& screen, int row, int col) {
  EXPECT_EQ(screen.Text(row, col, 3), "Ann");
  ExpectColours(screen, row, col, col, 13);
  ExpectColours(screen, row, col + 1, col + 2, 9);
}

TEST(MorningScene, WakingShowsItsLinesWithPausesThenTheMenu) {
  Morning m;
  m.RunToTheNextWait();
  const VtermScreen& s = m.Screen();
  EXPECT_EQ(s.Row(1), std::string(31, ' ') + "'Tis THE YULDEN");
  EXPECT_EQ(s.Row(4), "You awake with a start...");
  EXPECT_EQ(s.Row(6), "wondering why...  for the realm is still in darkness...");
  EXPECT_EQ(s.Row(8), "And then you remember...");
  EXPECT_EQ(s.Row(10), "tiny little hands poke and push and pull at you...");
  EXPECT_EQ(s.Row(12), "and finally jockey you nearer the tree...");
  EXPECT_EQ(s.Row(14), "Where behold!  The jolly fat warrior has indeed visited,");
  EXPECT_EQ(s.Row(15), "and the stockings are filled to the brim...");
  EXPECT_EQ(s.Row(18), "    (E)xamine your stocking");
  EXPECT_EQ(s.Row(19), "    (F)all asleep");
  EXPECT_EQ(s.Row(22), "Your wish Bob");
  for (int row : {3, 5, 7, 9, 11, 13, 16, 17, 20, 21, 23, 24, 25})
    EXPECT_EQ(s.Row(row), "") << "row " << row;
  for (int row : {4, 6, 8, 10, 12, 15}) ExpectColours(s, row, 1, 20, 2);
  ExpectColours(s, 14, 1, 19, 2);
  // "Where behold!  The " is 19 characters long, so the second colour begins in column 20 and
  // covers 18 characters, its last blank included.
  ExpectColours(s, 14, 20, 37, 12);  // "jolly fat warrior "
  ExpectColours(s, 14, 38, 56, 2);
  for (int row : {18, 19}) {
    // The bracket, the key letter and the rest are three pieces in their own colours: only the
    // letter in column 6 is bright.
    ExpectColours(s, row, 5, 5, 2);
    ExpectColours(s, row, 6, 6, 10);
    ExpectColours(s, row, 7, 17, 2);
  }
  ExpectColours(s, 22, 1, 10, 2);
  ExpectBob(s, 22, 11);
  // The prompt's blank follows the name; the key is awaited after it.
  EXPECT_EQ(s.Cursor().row, 22);
  // "Your wish " fills columns 1 to 10, the name 11 to 13 and the blank 14, which leaves the
  // cursor in 15.
  EXPECT_EQ(s.Cursor().col, 15);

  // A pause of 2 ticks after each of the first six lines, none after the
  // seventh: the menu comes with it.
  const char* lines[] = {"You awake",         "wondering why",      "And then you remember",
                         "tiny little hands", "and finally jockey", "Where behold!",
                         "and the stockings"};
  // Seven lines have six gaps between them, so the loop stops one short of the last line.
  for (int i = 0; i + 1 < 7; ++i) {
    const MonoNanos gap = m.terminal.TimeOf(lines[i + 1]) - m.terminal.TimeOf(lines[i]);
    // The bounds allow for a pause of 2 ticks that begins partway through a tick: it then lasts
    // more than one tick and at most two.
    EXPECT_GT(gap, kTick) << lines[i];
    EXPECT_LE(gap, 2 * kTick) << lines[i];
  }
  // The search text starts at the bracket because the E before it has its own colour, and the
  // codes for that split the word in the bytes sent. Equal times mean that no pause lies between
  // the last line and the menu.
  EXPECT_EQ(m.terminal.TimeOf(")xamine"), m.terminal.TimeOf("and the stockings"));
}

// Every byte a caller can type except `taken`, and except XON and XOFF,
// which hold and release the output and never reach the program as keys.
std::string AllBytesBut(std::string_view taken) {
  std::string keys;
  // b is an int because a byte could never reach 256 and the loop would not end. With "EeFf"
  // taken, 250 keys remain: 256 less the two flow control bytes and the four letters.
  for (int b = 0; b < 256; ++b) {
    if (b == 17 || b == 19) continue;
    if (taken.find(static_cast<char>(b)) == std::string_view::npos) keys += static_cast<char>(b);
  }
  return keys;
}

TEST(MorningScene, TheMenuIgnoresEveryKeyButEeFf) {
  // A run without any key gives the output to compare with. Comparing the bytes sent, not the
  // screen, also catches a menu that is printed again and looks the same.
  Morning waiting;
  waiting.RunToTheNextWait();

  Morning m;
  m.Type(AllBytesBut("EeFf"));
  m.RunToTheNextWait();
  EXPECT_EQ(m.line.sent, waiting.line.sent) << "an ignored key changed the screen";

  for (const char* key : {"E", "e"}) {
    // E leads on to the stocking, which makes a draw, so this run needs a scripted amount where
    // the menu alone needs none.
    Morning on({537});
    on.Type(AllBytesBut("EeFf") + key);
    on.RunToTheNextWait();
    EXPECT_EQ(on.Screen().Row(4), "You put your hand into your stocking....") << key;
  }
}

TEST(MorningScene, FallingAsleepShowsItsLinesThenBlanksThemForTheMenu) {
  for (const char* key : {"F", "f"}) {
    SCOPED_TRACE(key);
    Morning asleep;
    asleep.Type(key);
    asleep.RunToTheNextWait();
    const VtermScreen& s = asleep.Screen();
    EXPECT_EQ(s.Row(4), "You awake with a start...");
    EXPECT_EQ(s.Row(15), "and the stockings are filled to the brim...");
    EXPECT_EQ(s.Row(17), "Your eyes begin to close....");
    // The menu's rows 18 and 22 must be empty here, or the old choices would stand between the new
    // lines.
    EXPECT_EQ(s.Row(18), "");
    EXPECT_EQ(s.Row(19), "And the tiny hands again begin their poking and pushing....");
    EXPECT_EQ(s.Row(21), "I guess this is one day you don't get to sleep in!");
    EXPECT_EQ(s.Row(22), "");
    EXPECT_EQ(s.Row(23), "<MORE>");
    for (int row : {17, 19, 21, 23}) ExpectColours(s, row, 1, 6, 2);
    const MonoNanos eyes = asleep.terminal.TimeOf("Your eyes");
    const MonoNanos hands = asleep.terminal.TimeOf("And the tiny hands");
    EXPECT_GT(hands - eyes, kTick);
    EXPECT_LE(hands - eyes, 2 * kTick);

    // A key at the more prompt, then the menu is back.
    Morning again;
    // The blank answers the more prompt; the scene then waits at the menu, and the keys are used
    // up.
    again.Type(std::string(key) + " ");
    again.RunToTheNextWait();
    const VtermScreen& t = again.Screen();
    // Row 19 is not in this list because the menu prints its second choice there, over the sleep
    // line.
    for (int row : {17, 20, 21, 23}) EXPECT_EQ(t.Row(row), "") << "row " << row;
    EXPECT_EQ(t.Row(18), "    (E)xamine your stocking");
    EXPECT_EQ(t.Row(19), "    (F)all asleep");
    EXPECT_EQ(t.Row(22), "Your wish Bob");
    ExpectBob(t, 22, 11);
    EXPECT_EQ(t.Row(4), "You awake with a start...");
  }

  // Any number of times, and only E leads on.
  Morning m({1});
  // Read in pairs: F and a blank, f and x, f and a blank, F and a blank, then e. That is four
  // times asleep, each ended by one key at the more prompt, before the stocking is opened.
  m.Type("F fxf F e");
  m.RunToTheNextWait();
  // The wording stays plural for 1.
  EXPECT_EQ(m.Screen().Row(6), "And pull it out with.... 1 gold pieces!");
  EXPECT_EQ(m.run.gains.gold, 1);
}

TEST(MorningScene, TheStockingShowsItsGoldWithOneLeadingBlankInYellow) {
  // One, three and four digits, with both ends of the range of 1 to 1000, since the text behind
  // the amount moves with its width.
  for (int gold : {1, 537, 1000}) {
    SCOPED_TRACE(gold);
    Morning m({gold});
    m.Type("E");
    m.RunToTheNextWait();
    const VtermScreen& s = m.Screen();
    const std::string amount = std::to_string(gold);
    EXPECT_EQ(s.Row(4), "You put your hand into your stocking....");
    EXPECT_EQ(s.Row(6), "And pull it out with.... " + amount + " gold pieces!");
    EXPECT_EQ(s.Row(8), "Now this is turning out to be quite a yulden.");
    EXPECT_EQ(s.Row(10), "It is indeed the thought that counts!");
    EXPECT_EQ(s.Row(12), "You vow to share a little with the less fortunate tiny ones...");
    EXPECT_EQ(s.Row(15), "<MORE>");
    for (int row : {5, 7, 9, 11, 13, 14, 16, 18, 22}) EXPECT_EQ(s.Row(row), "") << row;
    // The fixed text is 24 characters long and column 25 is the number's leading blank, so the
    // digits start in 26. For 537 they end in 28, and the 13 characters of " gold pieces!" fill 29
    // to 41.
    const int last = 25 + static_cast<int>(amount.size());
    ExpectColours(s, 6, 1, 24, 2);
    ExpectColours(s, 6, 26, last, 14);
    ExpectColours(s, 6, last + 1, last + 13, 2);
    ExpectColours(s, 10, 1, 5, 2);
    ExpectColours(s, 10, 6, 13, 12);   // " indeed "
    ExpectColours(s, 10, 14, 17, 2);   // "the "
    ExpectColours(s, 10, 18, 25, 12);  // "thought "
    ExpectColours(s, 10, 26, 37, 2);
    ExpectColours(s, 15, 1, 6, 2);
    EXPECT_EQ(m.random.asked, (std::vector<int>{1000}));
    EXPECT_EQ(m.run.gains.gold, gold);
  }
}

TEST(MorningScene, ThePresentsStandInTwoColumnsAndOnly1To8PickOne) {
  Morning m({537});
  // The e opens the stocking and the blank passes its more prompt; the scene then waits for the
  // choice of a present.
  m.Type("e ");
  m.RunToTheNextWait();
  const VtermScreen& s = m.Screen();
  EXPECT_EQ(s.Row(4), "You watch as the little ones dump their stockings...");
  EXPECT_EQ(s.Row(6), "their eyes as big as saucers...");
  EXPECT_EQ(s.Row(8), "They begin to explore under the tree...");
  EXPECT_EQ(s.Row(10), "and excitedly tell you some are for Bob");
  ExpectBob(s, 10, 37);
  EXPECT_EQ(s.Row(12), "You decide to open one.... but which is it to be?");
  ExpectColours(s, 12, 1, 49, 2);
  EXPECT_EQ(s.Row(15), "    (1) Green one                 (2) Red one");
  EXPECT_EQ(s.Row(16), "    (3) Blue one                  (4) Orange one");
  EXPECT_EQ(s.Row(17), "    (5) Silver one                (6) Gold one");
  EXPECT_EQ(s.Row(18), "    (7) Yellow one                (8) Purple one");
  for (int row = 15; row <= 18; ++row) {
    // The two columns of choices start at 5 and 35. The shortest label, "(2) Red one", ends in
    // column 45, so the check up to col + 9, here 44, stays inside the text.
    for (int col : {5, 35}) {
      ExpectColours(s, row, col, col, 2);
      ExpectColours(s, row, col + 1, col + 1, 10);
      ExpectColours(s, row, col + 2, col + 9, 2);
    }
  }
  EXPECT_EQ(s.Cursor().row, 18);
  EXPECT_EQ(s.Cursor().col, 50);  // after the prompt's blank behind "(8) Purple one"

  Morning ignoring({537});
  // All the keys but the eight digits are sent, 246 of them, and the output must match that of the
  // run that sent none.
  ignoring.Type("e " + AllBytesBut("12345678"));
  ignoring.RunToTheNextWait();
  EXPECT_EQ(ignoring.line.sent, m.line.sent) << "an ignored key changed the screen";
}

// One of the presents opened: draws for the stocking, the present's amount,
// the friend's gift kind and amount, and the news line.
struct PresentCase {
  // Besides picking the present, the key gives the index into kMost: '1' is entry 0 and '8' is
  // entry 7.
  char key;
  // The scripted draw for the present, which becomes the amount gained.
  int n;
  std::string colourWord;
  std::vector<std::string> rows18To20;
  VisitGains gains;  // besides the stocking's 100 gold
};

// Takes plain ints so that the table below can be written without casts; the largest value used,
// 10100, fits the 16 bits of a counter.
VisitGains Gains(int gold, int hitPoints, int skill, int charm, int defence, int strength) {
  VisitGains g;
  g.gold = static_cast<std::int16_t>(gold);
  g.hitPoints = static_cast<std::int16_t>(hitPoints);
  g.skill = static_cast<std::int16_t>(skill);
  g.charm = static_cast<std::int16_t>(charm);
  g.defence = static_cast<std::int16_t>(defence);
  g.strength = static_cast<std::int16_t>(strength);
  return g;
}

// Compares field by field so that a failure shows which counter is off. The zeros matter as much
// as the amounts: they prove that a present leaves the other counters alone.
void ExpectGains(const VisitGains& got, const VisitGains& want) {
  EXPECT_EQ(got.gold, want.gold);
  EXPECT_EQ(got.hitPoints, want.hitPoints);
  EXPECT_EQ(got.skill, want.skill);
  EXPECT_EQ(got.charm, want.charm);
  EXPECT_EQ(got.defence, want.defence);
  EXPECT_EQ(got.strength, want.strength);
}

// Each gold figure is the visit's total, the stocking's 100 included: blue gives 100 + 70 * 10 =
// 800 and purple 100 + 10000 = 10100. Green, silver and gold all raise strength; orange raises
// defence.
const std::vector<PresentCase> kPresentCases = {
    {'1',
     4,
     "green",
     {"a gift that makes you feel very strongly about Ann", "", ""},
     Gains(100, 0, 0, 0, 0, 4)},
    {'2',
     10,
     "red",
     {"a charming gift....  very charming indeed!", "", ""},
     Gains(100, 0, 0, 10, 0, 0)},
    {'3',
     10,
     "blue",
     {"a gift that would score hitpoints with anyone!",
      "...and a little gold for the healer... don't forget to tip him...", ""},
     Gains(800, 10, 0, 0, 0, 0)},
    {'4',
     6,
     "orange",
     {"a polishing cloth for your armor....", "",
      "You use it, and your armor is much more efficient...."},
     Gains(100, 0, 0, 0, 6, 0)},
    {'5',
     1,
     "silver",
     {"a polishing cloth for your weapon....", "",
      "You use it, and your weapon seems much more efficient...."},
     Gains(100, 0, 0, 0, 0, 1)},
    {'6',
     9,
     "gold",
     {"a gift that makes you feel very strongly about Ann", "", ""},
     Gains(100, 0, 0, 0, 0, 9)},
    {'7',
     3,
     "yellow",
     {"a gift whose making required a great deal of skill...", "", ""},
     Gains(100, 0, 3, 0, 0, 0)},
    {'8', 10000, "purple", {"a pouch of gold pieces...", "", ""}, Gains(10100, 0, 0, 0, 0, 0)},
};

// The bound each present asks of the draw, in the order of the keys 1 to 8.
const int kMost[] = {10, 10, 10, 10, 10, 10, 3, 10000};

TEST(MorningScene, EachPresentShowsItsGiftAndRaisesItsOwnCounter) {
  for (const PresentCase& c : kPresentCases) {
    SCOPED_TRACE(c.colourWord);
    // The friend receives 5 gold; the news takes its first line.
    Morning m({100, c.n, 1, 5, 1});
    // The keys end at the present, so the scene stops at its last more prompt with the whole
    // present still on the screen.
    m.Type(std::string("e ") + c.key);
    m.RunToTheNextWait();
    const VtermScreen& s = m.Screen();
    EXPECT_EQ(s.Row(4),
              "A very small child puts the " + c.colourWord + " package in front of you...");
    EXPECT_EQ(s.Row(6), "and starts ripping at the wrapping...");
    EXPECT_EQ(s.Row(8), "meanwhile, you read the card...");
    EXPECT_EQ(s.Row(11), "    \"from Ann\"");
    ExpectColours(s, 11, 5, 5, 2);
    // Four pieces on one row: the opening quote in column 5, "from " in 6 to 10, the name in 11 to
    // 13 with its own codes, and the closing quote in 14, back in colour 2.
    ExpectColours(s, 11, 6, 10, 12);
    ExpectAnn(s, 11, 11);
    ExpectColours(s, 11, 14, 14, 2);
    EXPECT_EQ(s.Row(14), "You smile, thinking of just how many friends you have...");
    EXPECT_EQ(s.Row(16), "the little one has the package open, and shows you...");
    EXPECT_EQ(s.Row(18), c.rows18To20[0]);
    EXPECT_EQ(s.Row(19), c.rows18To20[1]);
    // A real friend: row 20 is cleared, row 21 remembers the friend's present.
    EXPECT_EQ(s.Row(20), "");
    EXPECT_EQ(s.Row(21), "You smile, remembering the gift you sent Ann...");
    ExpectAnn(s, 21, 42);
    EXPECT_EQ(s.Row(23), "<MORE>");
    for (int row : {4, 6, 8, 14, 16, 18, 21, 23}) ExpectColours(s, row, 1, 6, 2);
    // Only the presents 1 and 6 name the friend on row 18; the text before the name is 47
    // characters long.
    if (c.rows18To20[0].ends_with("Ann")) {
      ExpectAnn(s, 18, 48);
    }
    // Rows count from 1, so 0 stands for not found. Even a one-digit amount can be searched for,
    // as this screen prints no other number.
    EXPECT_EQ(s.FindRow(std::to_string(c.n)), 0) << "the amount is never shown";
    // The order of the bounds is the order of the draws; the second 1000 is the range of a gold
    // gift to the friend.
    EXPECT_EQ(m.random.asked, (std::vector<int>{1000, kMost[c.key - '1'], 4, 1000, 3}));
    ExpectGains(m.run.gains, c.gains);
    // The present and the news wait for the day stamp at the end of the visit.
    EXPECT_EQ(m.run.post.friendPresent,
              (std::vector<std::string>{"`@Yuldens Greetings!", kRule,
                                        "`@B`0ob `2has sent you 5`2 gold pieces for the holiday.",
                                        "`G5", " "}));
    EXPECT_EQ(m.run.post.exchangeNews,
              (std::vector<std::string>{
                  "  `@B`0ob `0R`2ecieved `0A L`2ovely `0G`2ift `0F`2rom `#A`9nn", kSeparator}));
    EXPECT_TRUE(m.dir.FileNames().empty());
  }
}

TEST(MorningScene, TheBluePresentsColoursAndTheSecondLineOfTheCloths) {
  Morning blue({100, 10, 1, 5, 1});
  blue.Type("e 3");
  blue.RunToTheNextWait();
  const VtermScreen& s = blue.Screen();
  // "...and a little" " gold" " for the healer... " "don't" " forget to tip him..."
  ExpectColours(s, 19, 1, 15, 2);
  ExpectColours(s, 19, 16, 20, 14);
  ExpectColours(s, 19, 21, 39, 2);
  ExpectColours(s, 19, 40, 44, 12);
  ExpectColours(s, 19, 45, 65, 2);
  ExpectColours(s, 18, 1, 46, 2);
}

TEST(MorningScene, AMadeUpFriendIsNamedOnTheCardAndInTheNewsButGetsNoMail) {
  for (char key : {'4', '5'}) {
    // Three draws are enough: the friend's kind and amount are not drawn when there is nobody to
    // mail.
    Morning m({100, 6, 2});
    m.run.friendOf = {"Ruth", kMadeUpFriend};
    m.Type(std::string("e ") + key);
    m.RunToTheNextWait();
    const VtermScreen& s = m.Screen();
    EXPECT_EQ(s.Row(11), "    \"from Ruth\"");
    // This name has no colour codes, so it shows in one colour, 10.
    ExpectColours(s, 11, 11, 14, 10);
    // Row 20 still holds the cloth's second line, which for a real friend is blanked when the sent
    // present is remembered.
    EXPECT_EQ(s.Row(20), key == '4' ? "You use it, and your armor is much more efficient...."
                                    : "You use it, and your weapon seems much more efficient....");
    EXPECT_EQ(s.Row(21), "");
    EXPECT_EQ(s.Row(23), "<MORE>");
    EXPECT_EQ(m.random.asked, (std::vector<int>{1000, 10, 3}));
    EXPECT_TRUE(m.run.post.friendPresent.empty());
    EXPECT_EQ(m.run.post.exchangeNews,
              (std::vector<std::string>{"  Ruth `0G`2ave `@B`0ob `0A `0G`2ift", kSeparator}));
  }
}

TEST(MorningScene, TheGreenPresentNamesAMadeUpFriendToo) {
  // The third draw picks the news line here, as no gift to the friend is drawn before it.
  Morning m({100, 2, 3});
  m.run.friendOf = {"Chet", kMadeUpFriend};
  m.Type("e 1");
  m.RunToTheNextWait();
  EXPECT_EQ(m.Screen().Row(18), "a gift that makes you feel very strongly about Chet");
  EXPECT_EQ(m.run.post.exchangeNews,
            (std::vector<std::string>{"  Chet `0a`2nd `@B`0ob `0E`2xchanged `0G`2ifts `0T`2oday",
                                      kSeparator}));
}

TEST(MorningScene, EndsAfterTheLastMorePromptAndTheMostGoldFitsTheCounter) {
  Morning m({1000, 10000, 2, 3, 1});
  // The last blank answers the final more prompt, so the scene returns instead of waiting, and
  // MorningScene is called directly.
  m.Type("e 8 ");
  MorningScene(m.run);
  EXPECT_TRUE(m.line.incoming.empty());
  // The largest stocking and the largest pouch add up to 1000 + 10000 = 11000, within the 32767 of
  // a 16-bit counter.
  EXPECT_EQ(m.run.gains.gold, 11000);
  // Nothing left over shows that the morning makes exactly the five draws scripted.
  EXPECT_EQ(m.random.left(), 0u);
}

// The whole morning, then the closing scene that pays the gains out.
TEST(MorningScene, TheBluePresentOf10PaysHitpointsAndGoldIntoTheOwnMail) {
  struct Case {
    char key;
    int stocking;
    int n;
    std::vector<std::string> ownMail;
  };
  // Stocking and present gold end up in one command: 250 + 70 * 10 gives `G950. Gold comes first
  // in each mail because GainNotes puts it there, and skill takes one `S for each point.
  const Case cases[] = {
      {'3',
       250,
       10,
       {"You have a little more gold....", "`G950", "Your hitpoints seem....", "`;10"}},
      {'2',
       1,
       7,
       {"You have a little more gold....", "`G1", "You might have a little more charm....", "`}7"}},
      {'7',
       1000,
       2,
       {"You have a little more gold....", "`G1000", "You seem to have a little more skill....",
        "`S", "`S"}},
      {'4',
       12,
       3,
       {"You have a little more gold....", "`G12", "Your armor seems a little heavier...", "`D3"}},
      {'6',
       12,
       8,
       {"You have a little more gold....", "`G12", "You feel a little stronger....", "`M8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Draws: stocking, present, friend's kind and amount, news, no praise.
    Morning m({c.stocking, c.n, 2, 1, 2, 3});
    // The second blank ends the morning's last more prompt; the x stays queued for the closing
    // scene.
    m.Type(std::string("e ") + c.key + " x");
    MorningScene(m.run);
    // The closing scene ends the program by throwing, so the mail files can be read only after the
    // exception is caught.
    EXPECT_THROW(CloseVisit(m.run), ProgramEnd);
    // The number in each file name is a player's: 3 is the caller, who gets the gains, and 7 is
    // Ann, who gets the present.
    EXPECT_EQ(m.dir.ReadLines("MAIL3.DAT"), c.ownMail);
    EXPECT_EQ(m.dir.ReadLines("Mail7.DAT"),
              (std::vector<std::string>{"`@Yuldens Greetings!", kRule,
                                        "`@B`0ob `2has given you 1`2 charm for the holiday.", "`}1",
                                        " "}));
  }
}

}  // namespace
}  // namespace yulden
