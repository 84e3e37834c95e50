/*
 * Feeds the filter terminal input one read at a time and checks which bytes come out as keys,
 * which column was taken from a report and whether bytes are still held back. The table gives each
 * row a new filter, while the second test follows a single filter through giving up held bytes and
 * then taking a later report.
 */
#include "platform/cursor_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace yulden {
namespace {

TEST(CursorReportFilter, TakesOutOneReportAndLeavesEveryOtherByteAKey) {
  struct Case {
    const char* what;
    bool armed;
    // Fed in order to the same filter, so a row can cut a report at any byte.
    std::vector<std::string> reads;
    std::string keys;
    std::optional<int> column;
    bool holding = false;  // bytes still held back at the end
  } cases[] = {
      {"a report alone", true, {"\x1b[12;2R"}, "", 2},
      {"between keys", true, {"ab\x1b[3;4Rcd"}, "abcd", 4},
      {"split across reads", true, {"\x1b[", "1", ";2", "R x"}, " x", 2},
      {"no numbers at all: row and column 1", true, {"\x1b[;R"}, "", 1},
      {"only a row: column 1", true, {"\x1b[24R"}, "", 1},
      {"an arrow key is keys", true, {"\x1b[A"}, "\x1b[A", std::nullopt},
      {"an ESC key, then the report", true, {"\x1b\x1b[5;80R"}, "\x1b", 80},
      {"two semicolons: no report", true, {"\x1b[1;2;3R"}, "\x1b[1;2;3R", std::nullopt},
      {"no ESC: keys", true, {"1;2R"}, "1;2R", std::nullopt},
      {"only the first report is taken", true, {"\x1b[1;2R\x1b[1;4R"}, "\x1b[1;4R", 2},
      {"too long to be a report",
       true,
       {"\x1b[1;23456789012345R"},
       "\x1b[1;23456789012345R",
       std::nullopt},
      {"not armed: everything is keys", false, {"\x1b[1;2R"}, "\x1b[1;2R", std::nullopt},
      {"a start at the end is held back", true, {"x\x1b[1"}, "x", std::nullopt, true},
  };
  // Two rows rest on less obvious rules. After two ESCs the first is released as a key and the
  // second begins the report, giving column 80. The overlong row has 19 bytes, more than the 16 of
  // kMostHeld, so all of it becomes keys.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CursorReportFilter filter;
    if (c.armed) filter.Expect();
    std::string keys;
    for (const std::string& read : c.reads) filter.Filter(read, keys);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(filter.Column(), c.column);
    EXPECT_EQ(filter.Holding(), c.holding);
    // Taking a report disarms the filter, which is why a second report in the same read comes out
    // as keys. An arrow key leaves it armed.
    EXPECT_EQ(filter.Expecting(), c.armed && !c.column.has_value());
  }
}

TEST(CursorReportFilter, HeldBytesGivenUpAreKeysInOrder) {
  CursorReportFilter filter;
  filter.Expect();
  std::string keys;
  filter.Filter("a\x1b[1", keys);
  filter.Release(keys);
  // The start it would have continued is gone, so this digit is a plain key.
  filter.Filter("2", keys);
  EXPECT_EQ(keys, "a\x1b[12");
  EXPECT_FALSE(filter.Holding());
  // Still armed: the report that comes later is taken out.
  filter.Filter("\x1b[7;3Rb", keys);
  EXPECT_EQ(keys, "a\x1b[12b");
  EXPECT_EQ(filter.Column(), 3);
}

}  // namespace
}  // namespace yulden
