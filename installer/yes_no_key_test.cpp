#include "installer/yes_no_key.h"

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>

#include "tests/support/fake_run.h"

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
  FakeRun fake;
  fake.terminal.keys = GetParam().keys;
  fake.line.incoming = {'y'};

  EXPECT_EQ(WaitForYesNo(fake.door), GetParam().answer);
  EXPECT_EQ(fake.terminal.keys.size(), GetParam().keysLeft);
  EXPECT_TRUE(fake.terminal.written.empty());  // no echo
  EXPECT_EQ(fake.line.incoming.size(), 1u);    // the local keyboard only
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
