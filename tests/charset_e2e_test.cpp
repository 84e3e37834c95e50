// The caller's character set (YULDEN_CHARSET) seen from the caller's end of
// the line: a UTF-8 terminal shows what a code page 437 terminal shows, and
// LORD's files stay in code page 437.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {
namespace {

// A name with a letter of code page 437's upper half (0x94 is o with a
// diaeresis) and LORD colour codes.
const std::string kName =
    "`@B\x94"
    "b";
const std::string kFriend = "Z\x81lf";  // 0x81: u with a diaeresis
const std::string kFarewell = "Escorting you back to Other Places on Test BBS";

// Until a "<MORE>" has come after the first `from` bytes the caller received.
bool ReadToMore(ProgramRun& run, std::size_t from) {
  return run.ReadUntil([&](const VtermScreen&) {
    return run.CallerText().find("<MORE>", from) != std::string::npos;
  });
}

// Player 1 calls in on node 1 over the socketpair; player 0 is the friend.
void PrepareVisit(const LordDir& dir, std::int32_t stamp, int graphicsMode = 3) {
  DropFile drop;
  drop.graphicsMode = graphicsMode;
  drop.playerNumber = 1;
  drop.playerName = kName;
  CallsIn(dir, 1, drop);
  dir.WritePlayers({kFriend, kName});
  dir.WriteDayStamp(0, kLongAgo);
  dir.WriteDayStamp(1, stamp);
}

RunOptions Charset(const std::string& value, bool callerUtf8) {
  RunOptions options;
  options.args = {"1"};
  if (!value.empty()) options.env = {"YULDEN_CHARSET=" + value};
  options.callerUtf8 = callerUtf8;
  return options;
}

// Every cell of both screens alike: character, colours and blinking.
void ExpectSameCells(const VtermScreen& utf8, const VtermScreen& cp437) {
  int differ = 0;
  for (int row = 1; row <= VtermScreen::kRows; ++row) {
    for (int col = 1; col <= VtermScreen::kCols; ++col) {
      const ScreenCell a = utf8.Cell(row, col), b = cp437.Cell(row, col);
      if (a.codePoint != b.codePoint || a.fg != b.fg || a.bg != b.bg || a.blink != b.blink) {
        if (++differ <= 5) {
          ADD_FAILURE() << "row " << row << ", column " << col << ": U+" << std::hex << a.codePoint
                        << " against U+" << b.codePoint;
        }
      }
    }
  }
  EXPECT_EQ(differ, 0) << "UTF-8 caller:\n"
                       << utf8.Dump() << "code page 437 caller:\n"
                       << cp437.Dump();
}

// The rest of a repeat visit from its refusal prompt on.
void FinishRepeatVisit(ProgramRun& run) {
  run.SendKeys("x");
  EXPECT_TRUE(run.ReadUntil("<MORE>")) << run.Describe();
  run.SendKeys(" ");
  EXPECT_TRUE(run.ReadUntil(kFarewell)) << run.Describe();
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
}

// A repeat visit played to its end; what the caller received.
std::string RepeatVisit(const RunOptions& options, std::string* log = nullptr,
                        int graphicsMode = 3) {
  LordDir dir;
  PrepareVisit(dir, TodayDayNumber(), graphicsMode);
  ProgramRun run(dir, options);
  EXPECT_TRUE(run.ReadUntil("Press a key, ")) << run.Describe();
  FinishRepeatVisit(run);
  if (log != nullptr) *log = dir.ReadFile("DEBUG.MUL");
  return run.CallerText();
}

TEST(CallerCharset, AUtf8TerminalShowsTheCellsOfACodePage437Terminal) {
  // The evening story's three screens: blocks, box lines, the spade of the
  // present's bow and the section signs of the trees, all in colour.
  LordDir cpDir, utfDir;
  PrepareVisit(cpDir, kLongAgo);
  PrepareVisit(utfDir, kLongAgo);
  ProgramRun cp437(cpDir, Charset("", false));
  ProgramRun utf8(utfDir, Charset("utf-8", true));
  std::size_t cpFrom = 0, utfFrom = 0;
  bool sawSpade = false, sawBlock = false;
  for (int screen = 1; screen <= 3; ++screen) {
    SCOPED_TRACE("evening screen " + std::to_string(screen));
    ASSERT_TRUE(ReadToMore(cp437, cpFrom)) << cp437.Describe();
    ASSERT_TRUE(ReadToMore(utf8, utfFrom)) << utf8.Describe();
    cpFrom = cp437.CallerText().size();
    utfFrom = utf8.CallerText().size();
    ExpectSameCells(utf8.CallerScreen(), cp437.CallerScreen());
    for (int row = 1; row <= VtermScreen::kRows; ++row) {
      for (int col = 1; col <= VtermScreen::kCols; ++col) {
        sawSpade |= utf8.CallerScreen().Cell(row, col).codePoint == 0x2660;
        sawBlock |= utf8.CallerScreen().Cell(row, col).codePoint == 0x2588;
      }
    }
    cp437.SendKeys(" ");
    utf8.SendKeys(" ");
  }
  EXPECT_TRUE(sawSpade);
  EXPECT_TRUE(sawBlock);
  // Not one byte of the upper half went as it is: 0xDB, the full block, is
  // E2 96 88 on the UTF-8 line, and the bow's spade (6) is E2 99 A0.
  EXPECT_NE(cp437.CallerText().find("\xDB\xDB"), std::string::npos);
  EXPECT_EQ(utf8.CallerText().find("\xDB"), std::string::npos);
  EXPECT_NE(utf8.CallerText().find("\xE2\x96\x88\xE2\x96\x88"), std::string::npos);
  EXPECT_NE(utf8.CallerText().find("\xE2\x99\xA0"), std::string::npos);
  // The local screen is the sysop's, in the locale's character set (C here).
  EXPECT_EQ(utf8.LocalOutput().find("\xE2\x96\x88"), std::string::npos);
  EXPECT_NE(utf8.LocalOutput().find("\xDB\xDB"), std::string::npos);
}

TEST(CallerCharset, EachSettingGivesTheBytesOfItsCharacterSet) {
  // A whole repeat visit: the name from the drop file, the banners, the
  // colours, the cursor placement and the line ends. The UTF-8 stream is
  // the code page 437 stream through the C library's own CP437 table
  // (vterm_screen's), which the program does not share.
  const std::string bytes = RepeatVisit(Charset("", false));
  ASSERT_NE(bytes.find("B\x94"
                       "b"),
            std::string::npos);
  struct Case {
    const char* value;
    bool utf8;
    std::string log;  // the text of DEBUG.MUL's line before " Date >"
  } cases[] = {
      {"cp437", false, ""},
      {"CP437", false, ""},
      {"utf-8", true, ""},
      {"UTF8", true, ""},
      {"latin1", false, "YULDEN_CHARSET \"latin1\" is not known: the caller gets code page 437"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string log;
    const std::string got = RepeatVisit(Charset(c.value, c.utf8), &log);
    EXPECT_EQ(got, c.utf8 ? Cp437ToUtf8(bytes) : bytes);
    if (c.log.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_EQ(log.substr(0, log.find(" Date >")), c.log);
      EXPECT_EQ(log.find("\r\n"), log.size() - 2) << log;
    }
  }
}

TEST(CallerCharset, LordsFilesStayInCodePage437ForAUtf8Caller) {
  LordDir dir;
  PrepareVisit(dir, kLongAgo);
  ProgramRun run(dir, Charset("utf-8", true));
  FirstVisitCaller caller(run);
  ASSERT_TRUE(caller.ToWakeUpMenu()) << run.Describe();
  ASSERT_TRUE(caller.ExamineStocking().has_value()) << run.Describe();
  ASSERT_TRUE(caller.OpenPresent('2')) << run.Describe();
  ASSERT_TRUE(caller.ToClosingMore()) << run.Describe();
  ASSERT_TRUE(caller.ToFarewell()) << run.Describe();
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  // The caller read both names in UTF-8 (o and u with a diaeresis).
  EXPECT_NE(run.CallerText().find("B\xC3\xB6"
                                  "b"),
            std::string::npos)
      << run.Describe();
  EXPECT_NE(run.CallerText().find("Z\xC3\xBC"
                                  "lf"),
            std::string::npos)
      << run.Describe();
  // The news of the exchange and both players' mail hold the names as LORD
  // wrote them.
  const std::vector<std::string> files = {"LogNow.TXT", "Mail0.DAT", "MAIL1.DAT"};
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::string text = dir.ReadFile(name);
    ASSERT_FALSE(text.empty());
    for (unsigned char c : text) EXPECT_TRUE(c < 0x80 || c == 0x94 || c == 0x81) << int(c);
  }
  EXPECT_NE(dir.ReadFile("LogNow.TXT").find("Z\x81lf"), std::string::npos);
  EXPECT_NE(dir.ReadFile("Mail0.DAT")
                .find("B\x94"
                      "b"),
            std::string::npos);
}

TEST(CallerCharset, AutoAsksTheTerminalOnceAndTheAnswerOrItsLackDecides) {
  // The probe: a carriage return, the peseta sign (code page 437's 158) in
  // UTF-8, the cursor position request; then three blanks between carriage
  // returns where the probe stood.
  const std::string probe = "\r\xE2\x82\xA7\x1b[6n";
  const std::string erase = "\r   \r";
  const std::string cp437 = RepeatVisit(Charset("", false));
  enum class Answer { kAtOnce, kWithAKeyTypedAhead, kNever, kLate };
  struct Case {
    const char* what;
    bool terminalUtf8;
    Answer answer;
    int column;  // where the terminal's cursor is after the probe
  } cases[] = {
      {"a UTF-8 terminal", true, Answer::kAtOnce, 2},
      {"a code page 437 terminal", false, Answer::kAtOnce, 4},
      {"a UTF-8 terminal with a key typed meanwhile", true, Answer::kWithAKeyTypedAhead, 2},
      {"a terminal that never answers", false, Answer::kNever, 4},
      {"a terminal that answers after the second", true, Answer::kLate, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LordDir dir;
    PrepareVisit(dir, TodayDayNumber());
    ProgramRun run(dir, Charset("auto", c.terminalUtf8));
    ASSERT_TRUE(run.ReadUntil(probe)) << run.Describe();
    const auto asked = std::chrono::steady_clock::now();
    // The probe is the first thing the caller gets, and it gets it once.
    EXPECT_EQ(run.CallerText(), probe);
    const CursorPos cursor = run.CallerScreen().Cursor();
    EXPECT_EQ(cursor.col, c.column);
    const std::string report =
        "\x1b[" + std::to_string(cursor.row) + ";" + std::to_string(cursor.col) + "R";
    if (c.answer == Answer::kAtOnce) run.SendKeys(report);
    if (c.answer == Answer::kWithAKeyTypedAhead) run.SendKeys("x" + report);
    ASSERT_TRUE(run.ReadUntil(probe + erase)) << run.Describe();
    if (c.answer == Answer::kNever || c.answer == Answer::kLate) {
      // It waited for an answer, about a second.
      const auto waited = std::chrono::steady_clock::now() - asked;
      EXPECT_GT(waited, std::chrono::milliseconds(500));
      EXPECT_LT(waited, std::chrono::seconds(5));
    }
    ASSERT_TRUE(run.ReadUntil("Press a key, ")) << run.Describe();
    if (c.answer == Answer::kLate) {
      // Not a key for the prompt, which takes any key.
      run.SendKeys(report);
      EXPECT_TRUE(run.WaitLineDrained());
      run.Settle();
      EXPECT_EQ(run.CallerText().find("<MORE>"), std::string::npos) << run.Describe();
    }
    if (c.answer == Answer::kWithAKeyTypedAhead) {
      ASSERT_TRUE(run.ReadUntil("<MORE>")) << run.Describe();
      run.SendKeys(" ");
      EXPECT_TRUE(run.ReadUntil(kFarewell)) << run.Describe();
      EXPECT_EQ(run.Wait(), 0) << run.Describe();
    } else {
      FinishRepeatVisit(run);
    }
    const bool utf8 = c.column == 2 && c.answer != Answer::kNever && c.answer != Answer::kLate;
    EXPECT_EQ(run.CallerText(), probe + erase + (utf8 ? Cp437ToUtf8(cp437) : cp437));
    EXPECT_EQ(run.LocalOutput().find("\x1b[6n"), std::string::npos);
    EXPECT_EQ(run.LocalOutput().find("\xE2\x82\xA7"), std::string::npos);
  }
}

TEST(CallerCharset, AutoDoesNotAskACallerWithoutAnsi) {
  // Graphics mode 1: the terminal takes no ANSI sequences, so it could not
  // answer, and would show the request.
  const std::string plain = RepeatVisit(Charset("", false), nullptr, 1);
  EXPECT_EQ(RepeatVisit(Charset("auto", false), nullptr, 1), plain);
  EXPECT_EQ(plain.find("\x1b[6n"), std::string::npos);
}

TEST(CallerCharset, TheProbeLeavesTheScreenAsItWas) {
  for (VtermScreen::Input input : {VtermScreen::Input::kUtf8, VtermScreen::Input::kCp437}) {
    VtermScreen screen(input);
    screen.Feed("\r\xE2\x82\xA7\x1b[6n");
    EXPECT_NE(screen.Row(1), "");
    screen.Feed("\r   \r");
    EXPECT_EQ(screen.Dump(), VtermScreen().Dump());
    EXPECT_EQ(screen.Cursor().row, 1);
    EXPECT_EQ(screen.Cursor().col, 1);
  }
}

}  // namespace
}  // namespace yulden::e2e
