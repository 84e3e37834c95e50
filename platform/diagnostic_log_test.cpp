#include "platform/diagnostic_log.h"

#include <gtest/gtest.h>

#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

TEST(DiagnosticLine, TextDateAndTime) {
  EXPECT_EQ(DiagnosticLine("Invalid Baudrate Error!  ", {2001, 12, 24, 18, 5, 9}),
            "Invalid Baudrate Error!   Date >12-24-2001 18:05:09\r\n");
  EXPECT_EQ(DiagnosticLine("", {2002, 1, 2, 0, 0, 7}), " Date >01-02-2002 00:00:07\r\n");
}

TEST(DiagnosticLine, ControlCharactersOfTheTextAreWrittenVisibly) {
  using namespace std::string_literals;
  const std::string text = "drop file value 6 \"\x1b[2J\x1b]0;owned\x07\0tail\r\n\x7f\""s;
  EXPECT_EQ(DiagnosticLine(text, {2001, 12, 24, 18, 5, 9}),
            "drop file value 6 \"\\x1B[2J\\x1B]0;owned\\x07\\x00tail\\x0D\\x0A\\x7F\""
            " Date >12-24-2001 18:05:09\r\n");
}

TEST(AppendDiagnosticLog, AppendsToTheLogInTheCurrentDirectory) {
  e2e::LordDir dir;
  dir.WriteFile("DEBUG.MUL", "An earlier line\r\n");
  {
    InDirectory in(dir.Path());
    AppendDiagnosticLog("first\r\n");
    AppendDiagnosticLog("second\r\n");
  }
  EXPECT_EQ(dir.ReadFile("DEBUG.MUL"), "An earlier line\r\nfirst\r\nsecond\r\n");
}

TEST(AppendDiagnosticLog, CreatesAMissingLog) {
  e2e::LordDir dir;
  {
    InDirectory in(dir.Path());
    AppendDiagnosticLog("only\r\n");
  }
  EXPECT_EQ(dir.ReadFile("DEBUG.MUL"), "only\r\n");
}

}  // namespace
}  // namespace yulden
