#include "base/random.h"

#include <gtest/gtest.h>

#include "base/fake_random.h"

namespace yulden {
namespace {

TEST(Random, DrawsStayInRangeAndReachBothEnds) {
  Random random(42);
  bool sawOne = false, sawSix = false;
  for (int i = 0; i < 2000; ++i) {
    int d = random.Draw(6);
    ASSERT_GE(d, 1);
    ASSERT_LE(d, 6);
    sawOne |= d == 1;
    sawSix |= d == 6;
  }
  EXPECT_TRUE(sawOne && sawSix);
}

TEST(ScriptedRandom, HandsOutTheScriptThenSeededDraws) {
  ScriptedRandom random({3, 2000, 1});
  EXPECT_EQ(random.Draw(6), 3);
  EXPECT_EQ(random.Draw(2000), 2000);
  EXPECT_EQ(random.Draw(5), 1);
  EXPECT_EQ(random.asked, (std::vector<int>{6, 2000, 5}));
  int after = random.Draw(4);
  EXPECT_GE(after, 1);
  EXPECT_LE(after, 4);
  // A scripted value outside 1..n is a mistake in the test, not a draw.
  ScriptedRandom wrong({7});
  EXPECT_THROW(wrong.Draw(6), std::logic_error);
}

}  // namespace
}  // namespace yulden
