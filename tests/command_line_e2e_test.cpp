// What a sysop types first at a shell: --help and --version answer in plain
// text on standard output, and nothing else of the command line changes.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {

struct ShellCase {
  const char* arg;
  const char* firstLine;  // a pattern for each, without the line end
  const char* lastLine;
  std::size_t lineCount;  // 0: any
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start) + " (no line end)");
  return lines;
}

class ShellRequestTest : public ::testing::TestWithParam<ShellCase> {};

TEST_P(ShellRequestTest, AnswersOnStandardOutputAndWritesNothing) {
  LordDir dir;
  RunOptions options;
  options.args = {GetParam().arg};
  options.line = RunOptions::Line::kNone;
  ProgramRun run(dir, options);
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  const std::string out = run.LocalOutput();
  const std::vector<std::string> lines = SplitLines(out);
  ASSERT_FALSE(lines.empty()) << run.Describe();
  EXPECT_TRUE(std::regex_match(lines.front(), std::regex(GetParam().firstLine))) << out;
  EXPECT_TRUE(std::regex_match(lines.back(), std::regex(GetParam().lastLine))) << out;
  if (GetParam().lineCount != 0) {
    EXPECT_EQ(lines.size(), GetParam().lineCount) << out;
  }
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape sequence";
  EXPECT_EQ(run.ErrorOutput(), "");
  EXPECT_EQ(dir.FileNames(), std::set<std::string>{"yulden"}) << "no DEBUG.MUL, nothing else";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ShellRequestTest,
    ::testing::Values(ShellCase{"--help", "Usage: yulden NODE \\| LOCAL \\| INSTALL \\| UNINSTALL",
                                ".*See yulden\\(1\\)\\.", 0},
                      ShellCase{"--version", "yulden [0-9]+\\.[0-9]+\\.[0-9]+", "yulden [0-9.]+",
                                1}),
    [](const ::testing::TestParamInfo<ShellCase>& named) {
      return std::string(named.param.arg).substr(2);
    });

// Near misses are command lines as before: a visit whose drop file cannot be
// read, ended silently with one line in DEBUG.MUL.
TEST(ShellRequestNearMisses, AreVisitsThatEndSilentlyWithALogLine) {
  const std::vector<std::vector<std::string>> lines = {
      {"--HELP"}, {"-h"}, {"--versions"}, {"--help", "x"}, {"--version", "3"}, {"x", "--help"}};
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    LordDir dir;
    RunOptions options;
    options.args = args;
    options.line = RunOptions::Line::kNone;
    ProgramRun run(dir, options);
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    EXPECT_EQ(run.LocalOutput().find("Usage"), std::string::npos);
    EXPECT_EQ(run.LocalOutput().find("yulden "), std::string::npos);
    EXPECT_EQ(dir.ReadLines("DEBUG.MUL").size(), 1u) << dir.ReadFile("DEBUG.MUL");
  }
}

}  // namespace
}  // namespace yulden::e2e
