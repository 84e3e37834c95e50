/*
 * Checks the way from program arguments to a mode with tables of inputs and expected results. Each
 * command tail goes through DispatchCommand, and its result straight into RunSource, so one row
 * ties mode, drop file and log name together. The argument functions get hand-built argv arrays.
 */
#include "visit/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yulden {
namespace {

// A keyword counts anywhere in the tail and beats a digit: " visits 3" names no drop file, while "
// VISIT 3" lacks the S and is a visit on node 3.
TEST(DispatchCommand, ChoosesTheModeTheDropFileAndTheRunsNameInTheSystemLog) {
  struct Case {
    const char* tail;
    Mode mode;
    const char* dropFile;
    const char* source;  // in the system log
  } cases[] = {
      {"", Mode::Usage, "", ""},
      {" install", Mode::Install, "", "INSTALL"},
      {" REINSTALLATION", Mode::Install, "", "INSTALL"},
      {" UNINSTALL", Mode::Uninstall, "", "UNINSTALL"},
      {" uninstall 3", Mode::Uninstall, "", "UNINSTALL"},
      {" VISITS", Mode::VisitsListing, "", "VISITS"},
      {" visits", Mode::VisitsListing, "", "VISITS"},
      {" visits 3", Mode::VisitsListing, "", "VISITS"},
      {" VISIT 3", Mode::Visit, "/lord/INFO.3", "node 3"},
      {" 3", Mode::Visit, "/lord/INFO.3", "node 3"},
      {" LOCAL", Mode::Visit, "/lord/INFO.0", "node 0"},
      {" local", Mode::Visit, "/lord/INFO.0", "node 0"},
      {" LOCAL 5", Mode::Visit, "/lord/INFO.5", "node 5"},
      {" NODE12", Mode::Visit, "/lord/INFO.2", "node 2"},
      {" 5   ", Mode::Visit, "/lord/INFO.5", "node 5"},
      {"    ", Mode::Visit, "", "node ?"},
      {" HELLO", Mode::Visit, "", "node ?"},
  };
  for (const Case& c : cases) {
    // The directory needs its closing slash, since the file name is appended as it is.
    Dispatch d = DispatchCommand(c.tail, "/lord/");
    EXPECT_EQ(d.mode, c.mode) << '"' << c.tail << '"';
    EXPECT_EQ(d.dropFileName, c.dropFile) << '"' << c.tail << '"';
    EXPECT_EQ(RunSource(d), c.source) << '"' << c.tail << '"';
  }
}

TEST(ShellRequestFromArgs, OnlyALoneHelpOrVersionIsAnswered) {
  struct Case {
    std::vector<std::string> args;
    ShellRequest request;
  } cases[] = {
      {{"--help"}, ShellRequest::Help},
      {{"--version"}, ShellRequest::Version},
      {{}, ShellRequest::None},
      {{"--HELP"}, ShellRequest::None},
      {{"-h"}, ShellRequest::None},
      {{"help"}, ShellRequest::None},
      {{"--help "}, ShellRequest::None},
      {{" --version"}, ShellRequest::None},
      {{"--versions"}, ShellRequest::None},
      {{"--help", "3"}, ShellRequest::None},
      {{"3", "--version"}, ShellRequest::None},
      {{"--version", "--help"}, ShellRequest::None},
  };
  // Not const, because argv needs char*, which data() gives only for a mutable string.
  for (Case& c : cases) {
    std::string prog = "yulden";
    std::vector<char*> argv = {prog.data()};
    for (std::string& a : c.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The closing null is not counted: one argument makes three entries and an argc of 2.
    EXPECT_EQ(ShellRequestFromArgs(static_cast<int>(argv.size()) - 1, argv.data()), c.request)
        << ::testing::PrintToString(c.args);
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
  // The blank and 300 letters make 301 characters, cut to 127.
  EXPECT_EQ(CommandTailFromArgs(2, big).size(), 127u);
}

}  // namespace
}  // namespace yulden
