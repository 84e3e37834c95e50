#include "visit/dispatch.h"

#include <gtest/gtest.h>

namespace yulden {
namespace {

TEST(DispatchCommand, ChoosesTheModeAndTheDropFile) {
  struct Case {
    const char* tail;
    Mode mode;
    const char* dropFile;
  } cases[] = {
      {"", Mode::Usage, ""},
      {" install", Mode::Install, ""},
      {" REINSTALLATION", Mode::Install, ""},
      {" UNINSTALL", Mode::Uninstall, ""},
      {" uninstall 3", Mode::Uninstall, ""},
      {" 3", Mode::Visit, "/lord/INFO.3"},
      {" LOCAL", Mode::Visit, "/lord/INFO.0"},
      {" local", Mode::Visit, "/lord/INFO.0"},
      {" LOCAL 5", Mode::Visit, "/lord/INFO.5"},
      {" NODE12", Mode::Visit, "/lord/INFO.2"},
      {" 5   ", Mode::Visit, "/lord/INFO.5"},
      {"    ", Mode::Visit, ""},
      {" HELLO", Mode::Visit, ""},
  };
  for (const Case& c : cases) {
    Dispatch d = DispatchCommand(c.tail, "/lord/");
    EXPECT_EQ(d.mode, c.mode) << '"' << c.tail << '"';
    EXPECT_EQ(d.dropFileName, c.dropFile) << '"' << c.tail << '"';
  }
}

TEST(CommandTailFromArgs, JoinsArgumentsAfterABlank) {
  char prog[] = "yulden", a[] = "LOCAL", b[] = "5";
  char* none[] = {prog, nullptr};
  char* two[] = {prog, a, b, nullptr};
  EXPECT_EQ(CommandTailFromArgs(1, none), "");
  EXPECT_EQ(CommandTailFromArgs(3, two), " LOCAL 5");
  std::string longArg(300, 'x');
  char* big[] = {prog, longArg.data(), nullptr};
  EXPECT_EQ(CommandTailFromArgs(2, big).size(), 127u);
}

}  // namespace
}  // namespace yulden
