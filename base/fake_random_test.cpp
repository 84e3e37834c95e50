#include "base/fake_random.h"

#include <gtest/gtest.h>

namespace yulden {
namespace {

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
