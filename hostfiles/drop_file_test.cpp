/*
 * Checks how a drop file's text becomes a DropInfo and which inputs are refused. The parser tests
 * start from one good set of 14 lines, change a line or two, join them again and compare the
 * fields, so a value that slips out of place shows in the fields after it. The port and the time
 * limit are tested on bare texts, because the parser keeps both as text and they are turned into
 * numbers later. Refusals are matched by a part of the exception's message. The last tests go
 * through files on disk, where letter case, the read bound and empty or missing files matter.
 */
#include "hostfiles/drop_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

// The 14 lines LORD writes for a remote caller.
std::vector<std::string> StandardLines() {
  return {"3", "3", "ROBERT SMITH", "ANSI",   "30", "`@Bob", "Robert", "Smith",
          "1", "0", "38400",        "FOSSIL", "0",  "0"};
}

// The last line gets an ending too, so the joined contents close with a line end.
std::string Joined(const std::vector<std::string>& lines, const char* end = "\r\n") {
  std::string text;
  for (const auto& line : lines) text += line + end;
  return text;
}

// `order` counts from 1, as the parser's messages do ("value 11"), and must lie within 1 to 14
// because the index is not checked.
std::string Replaced(int order, const std::string& value) {
  auto lines = StandardLines();
  lines[order - 1] = value;
  return Joined(lines);
}

// A plain copy of a LORD name, enough for these tests.
std::string WithoutColorCodes(const std::string& name) {
  // A backquote and the character after it are dropped together, so "`@Bob" gives "Bob"; a lone
  // backquote at the end just ends the loop.
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '`')
      ++i;
    else
      out += name[i];
  }
  return out;
}

TEST(ParseDropFile, ReadsTheFourteenValues) {
  DropInfo info = ParseDropFile(Joined(StandardLines()));
  EXPECT_EQ(info.playerNumber, 3);
  EXPECT_EQ(info.graphicsMode, 3);
  EXPECT_EQ(info.minutesLeft, "30");
  EXPECT_EQ(info.playerName, "`@Bob");
  EXPECT_EQ(WithoutColorCodes(info.playerName), "Bob");
  EXPECT_EQ(info.firstName, "Robert");
  EXPECT_EQ(info.lastName, "Smith");
  EXPECT_EQ(info.commPort, "1");
  EXPECT_EQ(info.baudRate, 38400);
  EXPECT_EQ(info.commMethod, "FOSSIL");
  EXPECT_EQ(TimeLimitSeconds(info), 1800);
}

TEST(ParseDropFile, FollowsTheCommaSeparatedReadingRules) {
  struct Case {
    const char* what;
    std::string contents;
    std::string playerName, firstName, lastName, commPort;
    std::int32_t baudRate;
    std::string commMethod;
  };
  // In the first case the name line yields two values, 15 in total. "Robert" thus lands in the
  // last name, "Smith" in the port, the tenth line's "0" in the baud rate and "38400" in the
  // method.
  const Case cases[] = {
      {"a comma shifts every later value", Replaced(6, "`@Bob, the Bold"), "`@Bob", "the Bold",
       "Robert", "Smith", 0, "38400"},
      {"quotes keep a comma", Replaced(6, "\"Bob, the Bold\""), "Bob, the Bold", "Robert", "Smith",
       "1", 38400, "FOSSIL"},
      {"text after a closing quote is dropped", Replaced(6, "\"Bob\" junk"), "Bob", "Robert",
       "Smith", "1", 38400, "FOSSIL"},
      {"blanks before values are skipped", Replaced(7, "   Robert"), "`@Bob", "Robert", "Smith",
       "1", 38400, "FOSSIL"},
      {"blanks before numbers are skipped", Replaced(11, "  2400  "), "`@Bob", "Robert", "Smith",
       "1", 2400, "FOSSIL"},
      {"blanks after a text value stay", Replaced(8, "Smith  "), "`@Bob", "Robert", "Smith  ", "1",
       38400, "FOSSIL"},
      {"line feeds alone end lines too", Joined(StandardLines(), "\n"), "`@Bob", "Robert", "Smith",
       "1", 38400, "FOSSIL"},
      {"an empty line is an empty text", Replaced(7, ""), "`@Bob", "", "Smith", "1", 38400,
       "FOSSIL"},
      {"a device path as the port", Replaced(9, "/dev/ttyS0"), "`@Bob", "Robert", "Smith",
       "/dev/ttyS0", 38400, "FOSSIL"},
      {"the method is kept as written", Replaced(12, "internal"), "`@Bob", "Robert", "Smith", "1",
       38400, "internal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DropInfo info = ParseDropFile(c.contents);
    EXPECT_EQ(info.playerName, c.playerName);
    EXPECT_EQ(info.firstName, c.firstName);
    EXPECT_EQ(info.lastName, c.lastName);
    EXPECT_EQ(info.commPort, c.commPort);
    EXPECT_EQ(info.baudRate, c.baudRate);
    EXPECT_EQ(info.commMethod, c.commMethod);
  }
}

TEST(ParseDropFile, AQuotedValueNeverRunsAcrossLines) {
  struct Case {
    const char* what;
    std::string sixth, seventh;  // the lines of the name and the first name
    std::string playerName, firstName;
  };
  // In the second case the lone quote on the seventh line opens a new value that ends at once, so
  // the first name is empty rather than the tail of the player name.
  const Case cases[] = {
      {"an unclosed quote ends at its line end", "\"Evil", "`GForged line\"", "Evil",
       "`GForged line\""},
      {"a closing quote on the next line stays there", "\"Evil ", "\"", "Evil ", ""},
      {"a quote closed on its line", "\"Good\"", "Robert", "Good", "Robert"},
  };
  for (const char* end : {"\r\n", "\n", "\r"}) {
    for (const Case& c : cases) {
      // For "\r" alone, end[1] is the string's closing zero, which tells it from "\r\n"; "\n" has
      // to be tested first for the same reason.
      SCOPED_TRACE(std::string(c.what) + (end[0] == '\n' ? " (LF)"
                                          : end[1]       ? " (CR LF)"
                                                         : " (CR)"));
      auto lines = StandardLines();
      lines[5] = c.sixth;
      lines[6] = c.seventh;
      DropInfo info = ParseDropFile(Joined(lines, end));
      EXPECT_EQ(info.playerName, c.playerName);
      EXPECT_EQ(info.firstName, c.firstName);
      // These two come after the changed lines: they hold only if the quote used up no later line
      // and added no value.
      EXPECT_EQ(info.lastName, "Smith");
      EXPECT_EQ(info.baudRate, 38400);
      for (const std::string* value : {&info.playerName, &info.firstName, &info.lastName,
                                       &info.commPort, &info.commMethod, &info.minutesLeft})
        EXPECT_EQ(value->find_first_of("\r\n"), std::string::npos) << *value;
    }
  }
}

TEST(CommPortNumber, IsTheRoundedValueOfANumber) {
  // 4.5 gives 5, so a half is not rounded to the even neighbour; 2147483647 is the highest port
  // accepted.
  const std::pair<const char*, int> cases[] = {
      {"5", 5},   {"0", 0},    {" 12 ", 12},    {"+7", 7},    {"4.4", 4},
      {"4.5", 5}, {"1e1", 10}, {"2.5E+2", 250}, {"1e-30", 0}, {"2147483647", 2147483647},
  };
  for (auto [text, port] : cases) EXPECT_EQ(CommPortNumber(text), port) << '"' << text << '"';
}

TEST(CommPortNumber, AnythingElseIsAFaultThatNamesTheText) {
  // Text with a valid number form but an unusable value is "out of range", as with "-1"; a broken
  // form such as "1e" is "not a number". The 400 nines exceed even what a double can hold.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "comm port \"abc\" is not a number"},
      {"", "comm port \"\" is not a number"},
      {"5x", "comm port \"5x\" is not a number"},
      {"/dev/ttyS0", "comm port \"/dev/ttyS0\" is not a number"},
      {"1e", "comm port \"1e\" is not a number"},
      {".", "comm port \".\" is not a number"},
      {"1e30", "comm port \"1e30\" is out of range"},
      {"1e99999999999", "comm port \"1e99999999999\" is out of range"},
      {"-1", "comm port \"-1\" is out of range"},
      {"2147483648", "comm port \"2147483648\" is out of range"},
      {std::string(400, '9'), "is out of range"},
  };
  for (const auto& [text, message] : cases) {
    try {
      CommPortNumber(text);
      // Reached only when nothing was thrown; without it a text wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << "no error for \"" << text << '"';
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(ParseDropFile, TwoNumbersOnOneLineAreTwoValues) {
  auto lines = StandardLines();
  lines[0] = "7 2";
  // One line goes because "7 2" fills two places: 13 lines still make 14 values, and the baud rate
  // stays the eleventh.
  lines.erase(lines.begin() + 1);
  DropInfo info = ParseDropFile(Joined(lines));
  EXPECT_EQ(info.playerNumber, 7);
  EXPECT_EQ(info.graphicsMode, 2);
  EXPECT_EQ(info.baudRate, 38400);
}

TEST(TimeLimitSeconds, TakesTheNumericValueOfTheMinutes) {
  // 0.01 minutes is 0.6 seconds, rounded to 1. "5x" counts as its leading 5 here, though
  // CommPortNumber refuses the same text, and a negative limit passes through.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"30", 1800}, {"12.5", 750}, {"", 0},     {"abc", 0},
      {"  7", 420}, {"0.01", 1},   {"5x", 300}, {"-1", -60},
  };
  for (auto [minutes, seconds] : cases) {
    DropInfo info;
    info.minutesLeft = minutes;
    EXPECT_EQ(TimeLimitSeconds(info), seconds) << '"' << minutes << '"';
  }
  DropInfo huge;
  huge.minutesLeft = std::string(400, '9');
  // A limit too large for the result type is held at its maximum.
  EXPECT_EQ(TimeLimitSeconds(huge), INT32_MAX);
}

TEST(ParseDropFile, BadInputEndsWithAClearMessage) {
  auto tooFew = StandardLines();
  tooFew.pop_back();
  // 40000 is above the 32767 that a 16-bit field holds, while -1 fits and is refused by a separate
  // rule. The last case has a single value, yet the fault named is value 1 and not the count, so a
  // bad number is reported before missing values.
  const std::pair<std::string, std::string> cases[] = {
      {"", "holds only 0 of its 14 values"},
      {Joined(tooFew), "holds only 13 of its 14 values"},
      {Replaced(1, "x"), "value 1 \"x\" is not a number"},
      {Replaced(1, ""), "value 1 \"\" is not a number"},
      {Replaced(11, "38400bps"), "value 11 \"38400bps\" is not a number"},
      {Replaced(2, "40000"), "value 2 \"40000\" is out of range"},
      {Replaced(1, "-1"), "player number -1 is negative"},
      {std::string(5000, ','), "value 1 \"\" is not a number"},
      {"\"" + std::string(5000, 'a'), "value 1"},
  };
  for (const auto& [contents, message] : cases) {
    try {
      ParseDropFile(contents);
      ADD_FAILURE() << "no error for: " << contents.substr(0, 60);
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(ReadDropFile, ReadsTheFileInAnyCase) {
  LordDir dir;
  dir.WriteFile("INFO.1", Joined(StandardLines()));
  EXPECT_EQ(ReadDropFile(dir.File("info.1")).playerName, "`@Bob");
  EXPECT_TRUE(dir.Exists("INFO.1"));
}

TEST(ReadDropFile, ReadsNoFurtherThanFourteenLinesCanNeed) {
  LordDir dir;
  dir.WriteFile("INFO.1", Joined(StandardLines()));
  // A gibibyte after the lines, without taking a gibibyte of disk.
  std::filesystem::resize_file(dir.File("INFO.1"), 1LL << 30);
  EXPECT_EQ(ReadDropFile(dir.File("INFO.1")).playerName, "`@Bob");
  // Lines that run on past the bound end there, as at the file's end.
  std::vector<std::string> lines = StandardLines();
  // The five lines before it take 30 bytes, so the 8192-byte bound falls inside this one. The
  // cut-off text still counts as the sixth value, and the eight after it are missing.
  lines[5] = std::string(9000, 'x');
  dir.WriteFile("INFO.2", Joined(lines));
  try {
    ReadDropFile(dir.File("INFO.2"));
    ADD_FAILURE() << "read past its bound";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("only 6 of its 14 values"), std::string::npos) << e.what();
  }
}

TEST(ReadDropFile, AMissingEmptyOrUnnamedFileIsAFault) {
  LordDir dir;
  dir.WriteFile("INFO.2", "");
  EXPECT_THROW(ReadDropFile(dir.File("INFO.2")), std::runtime_error);
  EXPECT_FALSE(dir.Exists("INFO.2"));  // the file test deletes an empty file
  EXPECT_THROW(ReadDropFile(dir.File("INFO.3")), std::runtime_error);
  // Asking for a missing file must not create it.
  EXPECT_FALSE(dir.Exists("INFO.3"));
  EXPECT_THROW(ReadDropFile(""), std::runtime_error);
}

}  // namespace
}  // namespace yulden
