#include "event/banner.h"

#include <gtest/gtest.h>

#include "hostfiles/drop_file.h"

namespace yulden {
namespace {

DropInfo Caller(std::int32_t baud, std::string port) {
  DropInfo drop;
  drop.firstName = "Seth";
  drop.lastName = "Able";
  drop.playerName = "`@Bob";
  drop.commPort = port;
  drop.baudRate = baud;
  return drop;
}

TEST(StatusText, NamesTheCallerThePlayerThePortAndTheSpeed) {
  struct Case {
    DropInfo drop;
    std::string plainName;
    std::string text;
  };
  DropInfo controls = Caller(0, "0");
  controls.firstName = "Se\x1b[2Jth";
  const std::vector<Case> cases = {
      {Caller(0, "0"), "Bob", "Seth Able (Bob) on port 0 at 0"},
      {Caller(38400, "2"), "Bob", "Seth Able (Bob) on port 2 at 38400"},
      {Caller(-1, "1"), "Bob", "Seth Able (Bob) on port 1 at-1"},
      {controls, "B\x07ob", "Se[2Jth Able (Bob) on port 0 at 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(StatusText(c.drop, c.plainName), c.text);
}

}  // namespace
}  // namespace yulden
