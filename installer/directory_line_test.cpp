/*
 * Checks the wording of the directory line and the row it starts on, using a DirectScreen whose
 * output is collected in a string.
 */
#include "installer/directory_line.h"

#include <gtest/gtest.h>

#include <string>

#include "door/direct_screen.h"

namespace yulden {
namespace {

TEST(DirectoryLine, NamesTheDirectoryWithItsControlsVisible) {
  EXPECT_EQ(DirectoryLine("/home/bbs/lord/"), "Directory: /home/bbs/lord/");
  EXPECT_EQ(DirectoryLine("/tmp/\x1b[2J/"), "Directory: /tmp/\\x1B[2J/");
}

TEST(DirectoryLine, EndsOnTheRowAboveTheQuestion) {
  struct Case {
    std::string dir;
    int question, firstFree;
    const char* move;  // the cursor placement before the line
  } cases[] = {
      {"/lord/", 3, 1, "\x1b[2;1H"},
      {"/" + std::string(70, 'a') + "/", 3, 1, "\x1b[1;1H"},   // 83 characters: two rows
      {"/" + std::string(170, 'a') + "/", 4, 2, "\x1b[2;1H"},  // three rows, two free
  };
  for (const Case& c : cases) {
    std::string out;
    DirectScreen screen([&](std::string_view text) { out.append(text); });
    ShowDirectoryAbove(screen, c.dir, c.question, c.firstFree);
    // rfind with position 0 can match only at the very start, so this fails if anything is sent
    // before the cursor move. The size in the message tells which case broke.
    EXPECT_EQ(out.rfind(c.move, 0), 0u) << c.dir.size() << ": " << out.substr(0, 12);
    EXPECT_NE(out.find(DirectoryLine(c.dir)), std::string::npos);
  }
}

}  // namespace
}  // namespace yulden
