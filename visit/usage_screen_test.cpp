/*
 * Checks the text of `--help` and `--version` as a shell would receive it.
 */
#include "visit/usage_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace yulden {
namespace {

TEST(HelpText, IsPlainLinesForAShellNamingEveryMode) {
  const std::string text = HelpText();
  // Stops the test here when the text is empty, since back() needs at least one character.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    EXPECT_LE(line.size(), 79u) << line;
    // The range 32 to 126 shuts out escape, tab and every byte above ASCII.
    for (char c : line) {
      EXPECT_TRUE(c >= 32 && c < 127)
          << "byte " << int(static_cast<unsigned char>(c)) << " in " << line;
    }
    // After the last line end this equals text.size(), which ends the loop.
    start = end + 1;
  }
  for (const char* word :
       {"NODE", "LOCAL", "INSTALL", "UNINSTALL", "VISITS", "--help", "--version"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

TEST(VersionLine, IsTheProgramNameAndTheVersion) {
  EXPECT_EQ(VersionLine("1.2.3"), "yulden 1.2.3\n");
}

}  // namespace
}  // namespace yulden
