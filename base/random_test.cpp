/*
 * Draws 2000 times from 1 to 6 with a fixed seed, so that each run sees the same sequence.
 */
#include "base/random.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace yulden
