/*
 * Pins the ASCII text helpers at the edges of their ranges: high bytes, embedded NULs, empty text
 * and the neighbours of the letters.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace yulden {
namespace {

TEST(TrimText, DropsControlsAndBlanksAtBothEndsOnly) {
  EXPECT_EQ(TrimText("\t  Bob \r\n"), "Bob");
  EXPECT_EQ(TrimText("   "), "");
  EXPECT_EQ(TrimText(""), "");
  // Where char is signed, \xC8 is negative, so a plain comparison with 32 would trim it.
  EXPECT_EQ(TrimText("\xC8 a b \xC8"), "\xC8 a b \xC8");
  // The length is given because a view of the bare literal would end at its leading NUL.
  EXPECT_EQ(TrimText(std::string_view("\0x\0", 3)), "x");
}

TEST(AsciiCase, ChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(UpperAscii("install \x82{z}"), "INSTALL \x82{Z}");
  // [ and @ (91 and 64) sit just outside Z and A, where a range check off by one would show.
  EXPECT_EQ(LowerAscii("INSTALL \x82[Z]@"), "install \x82[z]@");
}

TEST(SameIgnoringAsciiCase, OnlyLettersOfTheSameNameMatch) {
  EXPECT_TRUE(SameIgnoringAsciiCase("PLAYER.DAT", "player.dat"));
  EXPECT_TRUE(SameIgnoringAsciiCase("Player.Dat", "pLAYER.dAT"));
  EXPECT_TRUE(SameIgnoringAsciiCase("", ""));
  EXPECT_FALSE(SameIgnoringAsciiCase("PLAYER.DAT", "PLAYER.DA"));
  EXPECT_FALSE(SameIgnoringAsciiCase("MAIL1.DAT", "MAIL2.DAT"));
  // Only A to Z fold: '@' and '`', '[' and '{' sit 32 apart as well.
  EXPECT_FALSE(SameIgnoringAsciiCase("@", "`"));
  EXPECT_FALSE(SameIgnoringAsciiCase("[", "{"));
  EXPECT_FALSE(SameIgnoringAsciiCase("", "¢"));
}

TEST(WithoutControls, KeepsPrintableAndHighCharacters) {
  // The literal is split because a hexadecimal escape takes in every hex digit after it, including
  // the b.
  EXPECT_EQ(WithoutControls("B\x1b[2Jo\x7f"
                            "b\xDB"),
            "B[2Job\xDB");
}

TEST(VisibleControls, WritesControlsAsHexEscapes) {
  EXPECT_EQ(VisibleControls("Bob"), "Bob");
  EXPECT_EQ(VisibleControls("\x1b[2J"), "\\x1B[2J");
  EXPECT_EQ(VisibleControls(std::string_view("a\0b", 3)), "a\\x00b");
  EXPECT_EQ(VisibleControls("\t\r\n\x7f\x1f"), "\\x09\\x0D\\x0A\\x7F\\x1F");
  // Blank (32) and ~ (126) border the escaped codes.
  EXPECT_EQ(VisibleControls("\xDB\x80 ~"), "\xDB\x80 ~");  // code page 437 stays
  EXPECT_EQ(VisibleControls(""), "");
}

TEST(PrintedNumber, OneLeadingBlankOrTheMinusSign) {
  EXPECT_EQ(PrintedNumber(537), " 537");
  EXPECT_EQ(PrintedNumber(0), " 0");
  EXPECT_EQ(PrintedNumber(-12), "-12");
}

}  // namespace
}  // namespace yulden
