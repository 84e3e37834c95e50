/*
 * Checks the scene helpers by the exact bytes a remote ANSI caller receives, and by which typed
 * keys are left unread. The fixture wires a door to a fake line; a test queues keys in the line's
 * incoming, calls a helper, and compares what Sent() hands back.
 */
#include "event/scene.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "door/door.h"
#include "tests/support/fake_run.h"

namespace yulden {
namespace {

struct SceneTest : ::testing::Test {
  // Drops what setting up the run has sent, so the first comparison sees only the helper's output.
  SceneTest() { line.sent.clear(); }
  std::string Sent() {
    door.Flush();
    std::string sent = line.sent;
    line.sent.clear();
    return sent;
  }
  // Declared before the two references, which bind to its members.
  FakeRun fake{FakeRun::Caller::kRemoteAnsi};
  FakeLine::Shared& line = fake.line;
  Door& door = fake.door;
};

TEST_F(SceneTest, PrintHelpersSendColourAndPlaceAsAsked) {
  PrintIn(door, 14, "gold");
  EXPECT_EQ(Sent(), "\x1b[0;1;33;40mgold");
  PrintAt(door, 5, 12, "here");
  EXPECT_EQ(Sent(), "\x1b[5;12Hhere");
  PrintAt(door, 7, 1, 2, "green");
  EXPECT_EQ(Sent(), "\x1b[7;1H\x1b[0;32;40mgreen");
}

TEST(SceneText, RepeatAndPad) {
  EXPECT_EQ(Repeat("\x92", 3), "\x92\x92\x92");
  EXPECT_EQ(Repeat("ab", 2), "abab");
  EXPECT_EQ(Repeat("x", 0), "");
  EXPECT_EQ(PadTo("abc", 6), "abc   ");
  EXPECT_EQ(PadTo("abcdef", 3), "abcdef");
}

TEST_F(SceneTest, MoreAtTakesAnyKeyMorePromptOnlyTheDefaultSet) {
  line.incoming = {0x1b};
  MoreAt(door, 22, 1);
  EXPECT_EQ(Sent(), "\x1b[22;1H<MORE>");
  EXPECT_TRUE(line.incoming.empty());

  // Escape and the back-quote are passed over; the blank is taken.
  line.incoming = {0x1b, '`', ' ', 'z'};
  MorePromptAt(door, 21, 1);
  EXPECT_EQ(Sent(), "\x1b[21;1H<MORE> \x20\r\n");
  // Only the 'z' is left: the prompt stops reading at the first key it accepts.
  EXPECT_EQ(line.incoming.size(), 1u);
}

TEST_F(SceneTest, DrawRunsPaintsAPictureFromItsTable) {
  constexpr std::array<TextRun, 3> picture = {{
      {3, 74, 15, "\xB3"},
      {4, 71, 15, "\xC4\xC4"},
      {6, 57, 7, "//\xDB\\\\"},
  }};
  DrawRuns(door, picture);
  // The second run shares colour 15 with the first, so only its cursor move and text are sent.
  EXPECT_EQ(Sent(),
            "\x1b[0;1;37;40m\x1b[3;74H\xB3\x1b[4;71H\xC4\xC4"
            "\x1b[0m\x1b[6;57H//\xDB\\\\");
}

}  // namespace
}  // namespace yulden
