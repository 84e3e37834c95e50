#include "event/tree_scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "tests/support/screen_cells.h"
#include "tests/support/fake_run.h"
#include "tests/support/vterm_screen.h"

namespace yulden {
namespace {

using e2e::VtermScreen;

// The tree scene for an ANSI caller, the random draws scripted.
struct Tree : FakeRun {
  explicit Tree(std::vector<int> draws) : FakeRun(Caller::kRemoteAnsi, std::move(draws)) {}

  // The scene, or its twinkle loop alone, and what its last pass printed
  // sent out (the next wait would send it).
  void Scene() {
    TreeScene(run);
    door.Flush();
  }
  void Twinkle() {
    TwinkleUntilKey(run);
    door.Flush();
  }

  // What the caller has on screen now.
  const VtermScreen& Screen() {
    screen_ = std::make_unique<VtermScreen>();
    screen_->Feed(line.sent);
    return *screen_;
  }
  // What the scene sent after its "<MORE>": the twinkle loop's drawing.
  std::string SentAfterMore() const {
    std::size_t more = line.sent.rfind("<MORE>");
    return more == std::string::npos ? "" : line.sent.substr(more + 6);
  }
  // The caller types a key in the middle of the k-th twinkle of a loop that
  // starts now (the first twinkle ends at the second tick boundary from now,
  // each later one two boundaries after the one before).
  void KeyDuringTwinkle(int k) {
    const MonoNanos firstBoundary = clock.Now() / kTick;
    clock.At((firstBoundary + 2 * k - 1) * kTick + kTick / 2, [this] { line.incoming.push_back('x'); });
  }

  std::unique_ptr<VtermScreen> screen_;
};

struct Cells {
  int row;
  int col;
  std::string text;  // code-page-437 bytes from (row, col)
  int fg;
};

void ExpectCells(const VtermScreen& screen, const std::vector<Cells>& expected,
                 const char* what) {
  SCOPED_TRACE(what);
  for (const Cells& c : expected) e2e::ExpectCells(screen, c.row, c.col, c.text, c.fg, std::nullopt);
}

std::string Times(const char* text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

// The finished picture, with a key typed ahead and a first draw that
// twinkles nothing, so that the scene ends after one pass.
class TreePicture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tree_ = new Tree({2000});
    tree_->line.incoming.push_back(' ');
    tree_->Scene();
    screen_ = &tree_->Screen();
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }
  static Tree* tree_;
  static const VtermScreen* screen_;
};
Tree* TreePicture::tree_ = nullptr;
const VtermScreen* TreePicture::screen_ = nullptr;

TEST_F(TreePicture, TheBigStarsRaysInWhite) {
  ExpectCells(*screen_,
              {{3, 74, "\xB3", 15},
               {4, 71, "\xC4\xC4", 15},
               {4, 74, "*", 15},
               {4, 76, "\xC4\xC4", 15},
               {5, 74, "\xB3", 15},
               {6, 74, "\xB3", 15}},
              "big star");
  EXPECT_EQ(screen_->Text(4, 70, 9), " \xC4\xC4 * \xC4\xC4 ");
}

TEST_F(TreePicture, EverySkyStarIsAGreyDotUnlessTheTreeOrTheGreetingCoversIt) {
  const std::vector<std::pair<int, int>> dots = {
      {4, 5},   {4, 16},  {4, 41},  {4, 68},  {5, 32},  {5, 55},  {5, 71},  {6, 2},
      {6, 19},  {6, 45},  {7, 51},  {7, 64},  {8, 3},   {8, 22},  {8, 74},  {8, 78},
      {9, 43},  {9, 55},  {10, 13}, {10, 25}, {10, 52}, {11, 3},  {11, 11}, {11, 33},
      {12, 35}, {12, 39}, {13, 5},  {13, 51}, {13, 72}, {14, 28}, {14, 38}, {15, 8}};
  std::vector<Cells> expected;
  for (auto [row, col] : dots) expected.push_back({row, col, "\xF9", 7});
  ExpectCells(*screen_, expected, "sky star");
  // The covered four: the blank between "very" and "Merry", light 5 and two
  // needles of the big tree.
  ExpectCells(*screen_,
              {{7, 15, " ", 11}, {12, 66, "\xEA", 12}, {14, 59, "\xF4", 10}, {15, 65, "\xF5", 10}},
              "covered sky star");
}

TEST_F(TreePicture, TheSevenSmallTreesWithTheirTrunksAndOverlaps) {
  const std::string sect = "\x15", ae = "\x92";
  ExpectCells(*screen_,
              {{18, 15, sect, 1},
               {19, 15, Times("\x15", 2), 1},  // column 14 is tree 4's
               {20, 13, Times("\x15", 5), 1},
               {21, 15, "\xB3", 6}},
              "tree 1");
  ExpectCells(*screen_,
              {{15, 73, ae, 1},
               {16, 72, Times("\x92", 2), 1},
               {17, 71, Times("\x92", 4), 1},
               {18, 72, Times("\x92", 4), 1},  // 70 and 71 are the big tree's
               {19, 73, Times("\x92", 4), 1},  // 69 to 72 are the big tree's
               {20, 69, Times("\x92", 9), 1},
               {21, 73, "\xDD", 6}},
              "tree 2");
  ExpectCells(*screen_,
              {{15, 23, ae, 2},
               {16, 22, Times("\x92", 2), 2},
               {17, 21, Times("\x92", 4), 2},
               {18, 20, Times("\x92", 6), 2},
               {19, 19, Times("\x92", 8), 2},
               {20, 19, Times("\x92", 9), 2},
               {21, 23, "\xDD", 6}},
              "tree 3");
  ExpectCells(*screen_,
              {{15, 11, ae, 2},
               {16, 10, Times("\x92", 2), 2},
               {17, 9, Times("\x92", 4), 2},
               {18, 9, Times("\x92", 5), 2},  // column 8 is tree 7's
               {19, 7, Times("\x92", 8), 2},
               {20, 11, "\xDD", 6}},
              "tree 4");
  ExpectCells(*screen_,
              {{13, 33, sect, 1},
               {14, 32, Times("\x15", 2), 1},
               {15, 31, Times("\x15", 4), 1},
               {16, 30, Times("\x15", 6), 1},
               {17, 29, Times("\x15", 8), 1},
               {18, 28, Times("\x15", 9), 1},  // column 37 is tree 6's
               {19, 33, "\xDD", 6}},
              "tree 5");
  ExpectCells(*screen_,
              {{14, 41, ae, 2},
               {15, 40, Times("\x92", 3), 2},
               {16, 39, Times("\x92", 5), 2},
               {17, 38, Times("\x92", 7), 2},
               {18, 37, Times("\x92", 9), 2},
               {19, 36, Times("\x92", 10), 2},  // column 46 is the big tree's
               {20, 35, Times("\x92", 13), 2},
               {21, 41, "\xDD", 6}},
              "tree 6");
  ExpectCells(*screen_,
              {{14, 4, ae, 1},
               {15, 3, Times("\x92", 3), 1},
               {16, 2, Times("\x92", 5), 1},
               {17, 1, Times("\x92", 7), 1},
               {18, 1, Times("\x92", 8), 1},
               {19, 4, "\xB3", 6}},
              "tree 7");
}

TEST_F(TreePicture, TheBigTreeRowsSevenToNineteenAndItsTrunk) {
  // Row by row, with "L" where a light stands (checked on its own).
  const std::vector<std::pair<int, std::string>> rows = {
      {7, "L\xF5\xF4"},
      {8, "\xF4\xF5\xF4\xF5\xF4L"},
      {9, "\xF4L\xF4\xF5\xF4\xF5\xF4"},
      {10, "\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4"},
      {11, "L\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4"},
      {12, "\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4L"},
      {13, "\xF4\xF5\xF4\xF5L\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4"},
      {14, "\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4L\xF4\xF5\xF4\xF5\xF4\xF5\xF4"},
      {15, "\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5L\xF5\xF4\xF5\xF4"},
      {16, "\xF4\xF5\xF4\xF5\xF4\xF5L\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4"},
      {17, "\xF4\xF5L\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4"},
      {18, "\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4L\xF4\xF5\xF4"},
      {19, "\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4"},
  };
  const int firstCol[] = {58, 57, 56, 55, 53, 53, 52, 51, 50, 49, 48, 47, 46};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [row, text] = rows[i];
    const int col = firstCol[i];
    SCOPED_TRACE("big tree row " + std::to_string(row));
    for (std::size_t j = 0; j < text.size(); ++j) {
      if (text[j] == 'L') continue;
      ExpectCells(*screen_, {{row, col + static_cast<int>(j), text.substr(j, 1), 10}},
                  "needle");
    }
  }
  ExpectCells(*screen_, {{20, 59, "\xDB\xDB", 6}, {21, 59, "\xDB\xDB", 6}}, "trunk");
}

TEST_F(TreePicture, TheLightsBlinkInLightRedAndYellowAndNothingElseBlinks) {
  struct Light {
    int row, col, fg;
  };
  const std::vector<Light> lights = {{7, 58, 12},  {8, 62, 14},  {9, 57, 12},  {11, 53, 12},
                                     {12, 66, 12}, {13, 56, 14}, {14, 60, 14}, {15, 64, 12},
                                     {16, 55, 14}, {17, 50, 12}, {18, 68, 14}};
  for (const Light& light : lights) {
    ExpectCells(*screen_, {{light.row, light.col, "\xEA", light.fg}}, "light");
    EXPECT_TRUE(screen_->Cell(light.row, light.col).blink);
  }
  int blinking = 0;
  for (int row = 1; row <= VtermScreen::kRows; ++row)
    for (int col = 1; col <= VtermScreen::kCols; ++col) blinking += screen_->Cell(row, col).blink;
  EXPECT_EQ(blinking, 11);
}

TEST_F(TreePicture, TheOrnamentWithItsYellowSpade) {
  ExpectCells(*screen_,
              {{6, 57, "//\xDB\\\\", 7}, {5, 58, "\xF3", 7}, {5, 59, "\x06", 14}, {5, 60, "\xF2", 7}},
              "ornament");
}

TEST_F(TreePicture, TheGreetingInLightCyanAndTheMore) {
  ExpectCells(*screen_,
              {{5, 7, "To each and every one...", 11},
               {7, 9, "A very Merry Christmas...", 11},
               {9, 11, "And all the best in 2002!", 11},
               {23, 1, "<MORE>", 2}},
              "greeting");
  EXPECT_EQ(screen_->Cell(5, 6).ch, ' ');
  EXPECT_EQ(screen_->Cell(7, 8).ch, ' ');
  EXPECT_EQ(screen_->Cell(9, 10).ch, ' ');
  EXPECT_EQ(screen_->Row(22), "");
  EXPECT_EQ(screen_->Row(24), "");
}

TEST(TreeScene, TheStagesComeWithTheirPausesAndEachLetterUnderASparkle) {
  Tree tree({2000});
  tree.line.incoming.push_back(' ');
  const MonoNanos start = tree.clock.Now() / kTick;
  tree.Scene();
  auto tickOf = [&](std::string_view text) {
    MonoNanos when = tree.terminal.TimeOf(text);
    EXPECT_GE(when, 0) << "never written: " << text;
    return when / kTick - start;
  };
  EXPECT_EQ(tickOf("\x1b[4;74H"), 0);           // the sky
  EXPECT_EQ(tickOf("\x1b[18;15H"), 1);          // tree 1
  EXPECT_EQ(tickOf("\x1b[14;4H"), 7);           // tree 7
  EXPECT_EQ(tickOf("\x1b[7;59H"), 8);           // the big tree
  EXPECT_EQ(tickOf("\x1b[7;58H"), 9);           // the lights
  EXPECT_EQ(tickOf("\x1b[5;59H"), 13);          // the yellow spade
  EXPECT_EQ(tickOf("\x1b[7;9H"), 22);           // the second greeting line
  EXPECT_EQ(tickOf("\x1b[9;11H"), 31);          // the third
  EXPECT_EQ(tickOf("<MORE>"), 40);

  const std::string& sent = tree.line.sent;
  EXPECT_NE(sent.find("\x1b[5;7H\x1b[0;1;37;40m*\x1b[5;7H\x1b[0m*\x1b[5;7H\x1b[0;1;36;40mT"),
            std::string::npos);
  // The lights blink one by one from light 4 on, each colour chosen anew.
  EXPECT_NE(sent.find("\x1b[11;53H\x1b[0;1;5;31;40m\xEA\x1b[8;62H\x1b[0;1;5;33;40m\xEA"
                      "\x1b[14;60H\x1b[0;1;5;33;40m\xEA"),
            std::string::npos);
}

TEST(TwinkleLoop, OnlyTheTwinkleNumbersLightAStarAndEachGoesBackToGrey) {
  // Every draw from 1 to 2000 once; the key comes during the last twinkle.
  std::vector<int> draws;
  for (int n = 35; n <= 2000; ++n) draws.push_back(n);
  for (int n = 1; n <= 34; ++n) draws.push_back(n);
  Tree tree(draws);
  tree.KeyDuringTwinkle(33);
  tree.Twinkle();
  EXPECT_EQ(tree.random.left(), 0u);
  EXPECT_EQ(tree.random.asked, std::vector<int>(2000, 2000));

  // In twinkle-number order: 28 lights nothing, and none of the three stars
  // under the big tree ever lights.
  const std::vector<std::pair<int, int>> lit = {
      {4, 5},   {4, 16},  {4, 41},  {4, 68},  {5, 32},  {5, 55},  {5, 71},  {6, 2},  {6, 19},
      {6, 45},  {7, 15},  {7, 51},  {7, 64},  {8, 3},   {8, 22},  {8, 74},  {9, 43}, {9, 55},
      {8, 78},  {10, 13}, {10, 25}, {10, 52}, {11, 3},  {11, 11}, {11, 33}, {12, 35},
      {12, 39}, {13, 5},  {13, 51}, {13, 72}, {14, 28}, {14, 38}, {15, 8}};
  std::string expected;
  for (auto [row, col] : lit) {
    const std::string at = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
    expected += at + "\x1b[0;1;37;40m\xF9" + at + "\x1b[0m\xF9";
  }
  EXPECT_EQ(tree.line.sent, expected);
  EXPECT_TRUE(tree.line.incoming.empty());
}

TEST(TwinkleLoop, AKeyTypedAheadEndsTheLoopAfterItsFirstPass) {
  struct Case {
    int draw;
    std::string sent;
  };
  const Case cases[] = {
      {2000, ""},
      {28, ""},
      {35, ""},
      {1, "\x1b[4;5H\x1b[0;1;37;40m\xF9\x1b[4;5H\x1b[0m\xF9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("draw " + std::to_string(c.draw));
    Tree tree({c.draw});
    tree.line.incoming.push_back('k');
    const MonoNanos start = tree.clock.Now();
    tree.Twinkle();
    EXPECT_EQ(tree.random.asked, std::vector<int>{2000});
    EXPECT_EQ(tree.line.sent, c.sent);
    // A twinkle lasts its two ticks also in the last pass; no twinkle, no time.
    EXPECT_EQ(tree.clock.Now() > start, !c.sent.empty());
  }
}

TEST(TwinkleLoop, AKeyDuringATwinkleEndsItAtOnceWithTheStarGreyAgain) {
  Tree tree({2000, 1, 1999, 34, 35});
  tree.KeyDuringTwinkle(2);
  const MonoNanos keyAt = (tree.clock.Now() / kTick + 3) * kTick + kTick / 2;
  tree.Twinkle();
  EXPECT_EQ(tree.random.asked.size(), 4u);  // the fifth draw never came
  EXPECT_EQ(tree.line.sent,
            "\x1b[4;5H\x1b[0;1;37;40m\xF9\x1b[4;5H\x1b[0m\xF9"
            "\x1b[15;8H\x1b[0;1;37;40m\xF9\x1b[15;8H\x1b[0m\xF9");
  EXPECT_EQ(tree.clock.Now(), keyAt);  // woken by the key, not at the boundary
}

TEST(TreeScene, TheStarInTheGapBetweenVeryAndMerryIsDrawnAgainAndStaysGrey) {
  Tree tree({11});
  // Long after the picture: the loop twinkles on with the seeded draws until
  // then, each star back to grey.
  tree.clock.At(tree.clock.Now() + 200 * kTick, [&] { tree.line.incoming.push_back('x'); });
  tree.Scene();
  const std::string twinkle = "\x1b[7;15H\x1b[0;1;37;40m\xF9\x1b[7;15H\x1b[0m\xF9";
  EXPECT_EQ(tree.SentAfterMore().substr(0, twinkle.size()), twinkle);
  const VtermScreen& screen = tree.Screen();
  ExpectCells(screen, {{7, 9, "A very", 11}, {7, 15, "\xF9", 7}, {7, 16, "Merry Christmas...", 11}},
              "second greeting line");
}

}  // namespace
}  // namespace yulden
