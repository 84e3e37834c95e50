#include "installer/yes_no_key.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>

#include "door/door.h"
#include "door/fake_clock.h"
#include "door/fake_terminal.h"

namespace yulden {
namespace {

struct KeyCase {
  std::deque<std::string> keys;
  char answer;
  std::size_t keysLeft;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.keys.size() << " keys, answer " << c.answer;
}

class YesNoKeyTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(YesNoKeyTest, PassesOverOtherKeys) {
  FakeTerminal terminal;
  FakeClock clock;
  Door door(terminal, clock, DefaultLineFactory(clock));
  terminal.keys = GetParam().keys;

  EXPECT_EQ(WaitForYesNo(door), GetParam().answer);
  EXPECT_EQ(terminal.keys.size(), GetParam().keysLeft);
  EXPECT_TRUE(terminal.written.empty());  // no echo
}

INSTANTIATE_TEST_SUITE_P(
    Keys, YesNoKeyTest,
    ::testing::Values(KeyCase{{"y", "n"}, 'Y', 1}, KeyCase{{"N"}, 'N', 0},
                      // An extended key whose scan code is the letter Y's.
                      KeyCase{{std::string("\0Y", 2), "x", "\r", "n", "y"}, 'N', 1},
                      KeyCase{{"q", "Y"}, 'Y', 0},
                      // The keyboard runs dry: no answer can come.
                      KeyCase{{"a", "b"}, 'N', 0}, KeyCase{{}, 'N', 0}));

}  // namespace
}  // namespace yulden
