/*
 * Converts code page 437 text and compares the UTF-8 result: samples of the glyphs, the controls
 * and ASCII that must pass unchanged, and then all 256 codes, each of which must give one
 * well-formed character.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace yulden {
namespace {

// True when `s` is well-formed UTF-8 holding exactly one character.
bool OneUtf8Character(const std::string& s) {
  if (s.empty()) return false;
  auto b0 = static_cast<unsigned char>(s[0]);
  // A continuation byte or a four-byte lead gives 0 and is refused.
  std::size_t len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : 0;
  if (len == 0 || s.size() != len) return false;
  for (std::size_t i = 1; i < len; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return false;
  // Leads 0xC0 and 0xC1 could only encode values below 0x80, which belong in one byte.
  if (len == 2 && b0 < 0xC2) return false;  // overlong
  return true;
}

TEST(Cp437, ShowsPcGlyphs) {
  EXPECT_EQ(Cp437ToUtf8("\x01\x03\x7f"), "\u263A\u2665\u2302");
  EXPECT_EQ(Cp437ToUtf8("\xb0\xb1\xb2\xdb"), "\u2591\u2592\u2593\u2588");
  EXPECT_EQ(Cp437ToUtf8("\xc9\xcd\xbb\xc8\xbc"), "\u2554\u2550\u2557\u255A\u255D");
  EXPECT_EQ(Cp437ToUtf8("\x82\xe1\xe3\xfb\xff"), "\u00E9\u00DF\u03C0\u221A\u00A0");
  // Tab (9) is not among the controls passed through, so it shows its glyph too.
  EXPECT_EQ(Cp437ToUtf8("\x09\x0f\x18"), "\u25CB\u263C\u2191");
}

TEST(Cp437, PassesTheControlsThatTheProgramSendsAndAscii) {
  const std::string controls = "\x07\x08\x0a\x0c\x0d\x1b";
  EXPECT_EQ(Cp437ToUtf8(controls), controls);
  EXPECT_EQ(Cp437ToUtf8("\x1b[0;1;31;40mHi there!\r\n"), "\x1b[0;1;31;40mHi there!\r\n");
}

TEST(Cp437, EveryCodeIsOneValidCharacter) {
  for (int c = 0; c < 256; ++c) {
    std::string one = Cp437ToUtf8(std::string(1, static_cast<char>(c)));
    EXPECT_TRUE(OneUtf8Character(one)) << "code " << c;
    if (c >= 32 && c < 127) {
      EXPECT_EQ(one, std::string(1, static_cast<char>(c)));
    }
  }
  // Built with a length, as a plain literal would end at the zero byte.
  EXPECT_EQ(Cp437ToUtf8(std::string(1, '\0')), " ");
}

}  // namespace
}  // namespace yulden
