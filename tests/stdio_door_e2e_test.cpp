// A board that runs doors on standard input and output: the caller is the
// program's descriptors 0 and 1, and the drop file names port 0.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {
namespace {

using Line = RunOptions::Line;

const std::string kFarewell = "Escorting you back to Other Places on Test BBS";
const Line kConnections[] = {Line::kSocket, Line::kTerminal, Line::kPipePair};

// Bob has had today's visit: the refusal, its prompt, the closing scene.
// He calls in on node 1, on the port `commPort`.
RunOptions RepeatVisit(const LordDir& dir, const std::string& commPort, RunOptions options = {}) {
  DropFile drop;
  drop.commPort = commPort;
  dir.WritePlayers({"Bob", "Alice"});
  dir.WriteDayStamp(0, TodayDayNumber());
  return CallsIn(dir, 1, drop, std::move(options));
}

// The caller on descriptors 0 and 1, over `line`.
RunOptions OnStandardInOut(Line line, std::vector<std::string> env = {}) {
  RunOptions options;
  options.line = line;
  options.lineOnStandardInOut = true;
  options.env = std::move(env);
  return options;
}

// What a caller on a line handed over as descriptor `fd` receives of the
// visit: the caller's copy alone, with the local screen on standard output.
std::string OverAHandedOverLine(int fd = 5) {
  LordDir dir;
  RunOptions options;
  options.lineFd = fd;
  ProgramRun run(dir, RepeatVisit(dir, std::to_string(fd), options));
  EXPECT_TRUE(run.ReadUntil("Press a key, ")) << run.Describe();
  // The sysop's status line is on the local screen alone.
  EXPECT_NE(run.LocalScreen().Row(25).find("Robert Smith (Bob) on port " + std::to_string(fd)),
            std::string::npos)
      << run.Describe();
  run.SendKeys("x");
  EXPECT_TRUE(run.ReadUntil("<MORE>")) << run.Describe();
  run.SendKeys(" ");
  EXPECT_TRUE(run.ReadUntil(kFarewell)) << run.Describe();
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  return run.CallerText();
}

TEST(StdioDoor, EachByteReachesTheCallerOnceAndTheStatusLineNever) {
  const std::string once = OverAHandedOverLine();
  const std::string probe = "\r\xE2\x82\xA7\x1b[6n";
  struct Case {
    Line connection;
    std::string charset;
  } cases[] = {
      {Line::kSocket, ""},       {Line::kTerminal, ""},      {Line::kPipePair, ""},
      {Line::kTerminal, "auto"}, {Line::kPipePair, "utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(LineName(c.connection)) + " " + c.charset);
    LordDir dir;
    std::vector<std::string> env;
    if (!c.charset.empty()) env.push_back("YULDEN_CHARSET=" + c.charset);
    ProgramRun run(dir, RepeatVisit(dir, "0", OnStandardInOut(c.connection, env)));
    std::string expected = once;
    if (c.charset == "auto") {
      // A code page 437 terminal: the cursor three columns on.
      ASSERT_TRUE(run.ReadUntil(probe)) << run.Describe();
      EXPECT_EQ(run.CallerScreen().Cursor().col, 4);
      run.SendKeys("\x1b[1;4R");
      expected = probe + "\r   \r" + once;
    }
    if (c.charset == "utf-8") expected = Cp437ToUtf8(once);
    ASSERT_TRUE(run.ReadUntil("Press a key, ")) << run.Describe();
    EXPECT_EQ(run.CallerScreen().Row(25), "") << run.Describe();
    EXPECT_EQ(run.CallerScreen().Row(10), "Press a key, Bob") << run.Describe();
    run.SendKeys("x");
    ASSERT_TRUE(run.ReadUntil("<MORE>")) << run.Describe();
    run.SendKeys(" ");
    ASSERT_TRUE(run.ReadUntil(kFarewell)) << run.Describe();
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    // The terminal's modes as the board set them (raw mode off again).
    EXPECT_TRUE(run.LineRestored());
    EXPECT_EQ(run.CallerText(), expected);
    EXPECT_FALSE(dir.Exists("DEBUG.MUL")) << dir.ReadFile("DEBUG.MUL");
  }
}

TEST(StdioDoor, ASocketOnDescriptor0AloneLeavesTheLocalScreenItsCopy) {
  // Standard output is the sysop's screen (a pipe to the test): it shows the
  // visit and the status line, and the keys come through the line alone.
  EXPECT_EQ(OverAHandedOverLine(0), OverAHandedOverLine(5));
}

TEST(StdioDoor, TheCallerHangingUpOrTheEndOfInputIsALostCarrier) {
  for (Line connection : kConnections) {
    SCOPED_TRACE(LineName(connection));
    LordDir dir;
    RunOptions options = RepeatVisit(dir, "0", OnStandardInOut(connection));
    // A first visit: a visit cut short leaves no stamp for today.
    dir.WriteDayStamp(0, kLongAgo);
    ProgramRun run(dir, options);
    ASSERT_TRUE(run.ReadUntil("<MORE>")) << run.Describe();
    run.CloseLine();
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    EXPECT_EQ(dir.ReadDayStamp(0), kLongAgo);
    EXPECT_EQ(run.CallerText().find("Escorting"), std::string::npos);
    EXPECT_FALSE(dir.Exists("DEBUG.MUL")) << dir.ReadFile("DEBUG.MUL");
  }
}

}  // namespace
}  // namespace yulden::e2e
