#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/line.h"

namespace yulden {
namespace {

// What the door relies on when there is no caller: every send is taken
// whole at once, the carrier never drops, no key ever comes, and nothing is
// there to wait on, before the line is opened, while it is and after.
TEST(NullLine, IsACallerWhoTakesEverythingAndNeverLeaves) {
  auto line = MakeNullLine();
  LineSettings settings;
  settings.descriptor = 3;
  settings.lineSpeed = 38400;
  for (const char* moment : {"before it opens", "while it is open", "after it closed"}) {
    SCOPED_TRACE(moment);
    if (std::string(moment) == "while it is open") line->Open(settings);
    if (std::string(moment) == "after it closed") line->Close();
    EXPECT_FALSE(line->CarrierLost());
    EXPECT_EQ(line->ReadByte(), std::nullopt);
    EXPECT_EQ(line->Send("abc").bytes, 3u);
    const Line::Sent big = line->Send(std::string(100000, 'x'));
    EXPECT_EQ(big.bytes, 100000u);
    EXPECT_FALSE(big.held);
    EXPECT_EQ(line->Watching().fd, -1);
    EXPECT_EQ(line->Watching().lookEvery, 0);
  }
  EXPECT_EQ(settings.descriptor, 3);  // the settings are left as they were
  EXPECT_EQ(settings.lineSpeed, 38400);
}

}  // namespace
}  // namespace yulden
