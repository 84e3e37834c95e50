#include <gtest/gtest.h>

#include "platform/line.h"

namespace yulden {
namespace {

TEST(NullLine, NeverLosesCarrierAndTakesEverything) {
  auto line = MakeNullLine();
  LineSettings settings;
  line->SerialOpen(settings);
  EXPECT_FALSE(line->SerialCarrierLost());
  EXPECT_FALSE(line->SerialDataWaiting());
  EXPECT_EQ(line->SerialSend("abc"), 3u);
  EXPECT_EQ(line->WaitFd(), -1);
}

}  // namespace
}  // namespace yulden
