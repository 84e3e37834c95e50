#include "event/tree_scene.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "tests/support/fake_run.h"
#include "tests/support/screen_cells.h"
#include "tests/support/screen_picture.h"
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
    clock.At((firstBoundary + 2 * k - 1) * kTick + kTick / 2,
             [this] { line.incoming.push_back('x'); });
  }

  std::unique_ptr<VtermScreen> screen_;
};

struct Cells {
  int row;
  int col;
  std::string text;  // code-page-437 bytes from (row, col)
  int fg;
};

void ExpectCells(const VtermScreen& screen, const std::vector<Cells>& expected, const char* what) {
  SCOPED_TRACE(what);
  for (const Cells& c : expected)
    e2e::ExpectCells(screen, c.row, c.col, c.text, c.fg, std::nullopt);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The finished picture, with a key typed ahead and a first draw that
// twinkles nothing, so that the scene ends after one pass, is the one
// checked in beside this file, every cell's character, colours and blinking:
// the sky's stars grey dots but where the big tree or the greeting covers
// them, the seven small trees and their overlaps, the big tree, its white
// star and its ornament, the eleven lights in light red and yellow (the only
// cells that blink), the greeting in light cyan and the <MORE>.
TEST(TreeScene, TheFinishedPictureIsTheCheckedInOne) {
  Tree tree({2000});
  tree.line.incoming.push_back(' ');
  tree.Scene();
  const std::string drawn = e2e::ScreenPicture(tree.Screen());
  const std::string golden = std::string(YULDEN_SOURCE_DIR) + "/event/tree_picture.golden";
  const std::string difference = e2e::PictureDifference(FileText(golden), drawn);
  if (difference.empty()) return;
  const std::string drawnPath = ::testing::TempDir() + "tree_picture.drawn";
  std::ofstream(drawnPath, std::ios::binary) << drawn;
  ADD_FAILURE() << "the tree as drawn is not " << golden << " (the whole drawing is in "
                << drawnPath << "):\n"
                << difference;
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
  EXPECT_EQ(tickOf("\x1b[4;74H"), 0);   // the sky
  EXPECT_EQ(tickOf("\x1b[18;15H"), 1);  // tree 1
  EXPECT_EQ(tickOf("\x1b[14;4H"), 7);   // tree 7
  EXPECT_EQ(tickOf("\x1b[7;59H"), 8);   // the big tree
  EXPECT_EQ(tickOf("\x1b[7;58H"), 9);   // the lights
  EXPECT_EQ(tickOf("\x1b[5;59H"), 13);  // the yellow spade
  EXPECT_EQ(tickOf("\x1b[7;9H"), 22);   // the second greeting line
  EXPECT_EQ(tickOf("\x1b[9;11H"), 31);  // the third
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
      {4, 5},  {4, 16},  {4, 41},  {4, 68},  {5, 32},  {5, 55},  {5, 71},  {6, 2},   {6, 19},
      {6, 45}, {7, 15},  {7, 51},  {7, 64},  {8, 3},   {8, 22},  {8, 74},  {9, 43},  {9, 55},
      {8, 78}, {10, 13}, {10, 25}, {10, 52}, {11, 3},  {11, 11}, {11, 33}, {12, 35}, {12, 39},
      {13, 5}, {13, 51}, {13, 72}, {14, 28}, {14, 38}, {15, 8}};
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
