#include "base/text.h"

#include <gtest/gtest.h>

namespace yulden {
namespace {

TEST(TrimText, DropsControlsAndBlanksAtBothEndsOnly) {
  EXPECT_EQ(TrimText("\t  Bob \r\n"), "Bob");
  EXPECT_EQ(TrimText("   "), "");
  EXPECT_EQ(TrimText(""), "");
  EXPECT_EQ(TrimText("\xC8 a b \xC8"), "\xC8 a b \xC8");
  EXPECT_EQ(TrimText(std::string_view("\0x\0", 3)), "x");
}

TEST(UpperAscii, ChangesOnlyAToZ) {
  EXPECT_EQ(UpperAscii("install \x82{z}"), "INSTALL \x82{Z}");
}

TEST(WithoutControls, KeepsPrintableAndHighCharacters) {
  EXPECT_EQ(WithoutControls("B\x1b[2Jo\x7f" "b\xDB"), "B[2Job\xDB");
}

}  // namespace
}  // namespace yulden
