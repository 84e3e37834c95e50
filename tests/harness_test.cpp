// Checks of the end-to-end harness itself: the rendered terminal, the LORD
// directory's file forms and a child process on a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/screen_picture.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {
namespace {

// Feeds raw terminal bytes and reads the cells back. Rows and columns count from 1, and Text()
// gives back the PC bytes that were sent, while codePoint holds the Unicode glyph drawn for them.
TEST(VtermScreenTest, RendersPcColoursBlinkAndCp437Glyphs) {
  VtermScreen screen;
  screen.Feed("\x1b[0;1;5;31;40mTime\x1b[0m ok\x1b[5;12H\xdb\xb0");
  EXPECT_EQ(screen.Text(1, 1, 7), "Time ok");
  // ANSI red (31) is 4 in the PC palette and bold adds 8, hence 12.
  EXPECT_EQ(screen.Cell(1, 1).fg, 12);
  EXPECT_TRUE(screen.Cell(1, 1).blink);
  EXPECT_EQ(screen.Cell(1, 6).fg, 7);
  EXPECT_FALSE(screen.Cell(1, 6).blink);
  EXPECT_EQ(screen.Text(5, 12, 2), "\xdb\xb0");
  EXPECT_EQ(screen.Cell(5, 12).codePoint, 0x2588u);
  EXPECT_EQ(screen.Cursor().row, 5);
  // Two glyphs written from column 12 fill 12 and 13 and leave the cursor on 14.
  EXPECT_EQ(screen.Cursor().col, 14);
  EXPECT_EQ(screen.FindRow("\xdb"), 5);
}

TEST(VtermScreenTest, ShowsTheGlyphsOfAPcScreen) {
  // Written out by hand from a PC's character chart.
  const std::pair<unsigned char, std::uint32_t> glyphs[] = {
      {0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x00A2}, {0x9E, 0x20A7}, {0x9F, 0x0192},
      {0xA9, 0x2310}, {0xB0, 0x2591}, {0xB1, 0x2592}, {0xB2, 0x2593}, {0xB3, 0x2502},
      {0xBA, 0x2551}, {0xBB, 0x2557}, {0xC4, 0x2500}, {0xC5, 0x253C}, {0xC9, 0x2554},
      {0xCD, 0x2550}, {0xDB, 0x2588}, {0xDC, 0x2584}, {0xDF, 0x2580}, {0xE1, 0x00DF},
      {0xE3, 0x03C0}, {0xE6, 0x00B5}, {0xEC, 0x221E}, {0xF8, 0x00B0}, {0xF9, 0x2219},
      {0xFA, 0x00B7}, {0xFB, 0x221A}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  VtermScreen screen;
  std::string bytes;
  // The glyphs go out as one run, so table entry i lands in row 1, column i + 1.
  for (const auto& [byte, glyph] : glyphs) bytes += static_cast<char>(byte);
  screen.Feed(bytes);
  for (std::size_t i = 0; i < std::size(glyphs); ++i) {
    const int col = static_cast<int>(i) + 1;
    EXPECT_EQ(screen.Cell(1, col).codePoint, glyphs[i].second) << "byte " << int{glyphs[i].first};
    // The table's byte is unsigned, so ch has to hold 0x80 and up as 128 to 255; a negative char
    // would not compare equal.
    EXPECT_EQ(screen.Cell(1, col).ch, glyphs[i].first);
  }
  EXPECT_EQ(screen.Text(1, 1, static_cast<int>(bytes.size())), bytes);
}

TEST(VtermScreenTest, ShowsLowBytesAsPcGlyphsButKeepsTheControls) {
  VtermScreen screen;
  // The literal is broken after \x06 and \x15 because a hex escape swallows every hex digit behind
  // it: "\x06b" would be the single byte 0x6b.
  screen.Feed(
      "a\x06"
      "b\x15"
      "c\x7f\r\x1b[2;3HX\ny\x08z");
  EXPECT_EQ(screen.Text(1, 1, 6),
            "a\x06"
            "b\x15"
            "c\x7f");
  EXPECT_EQ(screen.Cell(1, 2).codePoint, 0x2660u);  // the spade
  EXPECT_EQ(screen.Cell(1, 4).codePoint, 0x00A7u);  // the section sign
  EXPECT_EQ(screen.Text(2, 3, 1), "X");
  // X at column 3 leaves the cursor on 4. The line feed goes down a row and keeps that column, y
  // is drawn there, and the backspace returns to 4, where z replaces it.
  EXPECT_EQ(screen.Text(3, 4, 1), "z");  // line feed, then backspace over y
}

TEST(VtermScreenTest, MapsAnsiColourDigitsToThePcPalette) {
  struct Case {
    const char* sequence;
    int fg;
    int bg;
  };
  // ANSI counts red as 1 and blue as 4, the PC the other way round, so 34 becomes 1, 31 becomes 4
  // and 33 becomes 6, or 14 with bold. Inverse (7) swaps the default 7 on 0 into 0 on 7.
  const Case cases[] = {
      {"\x1b[0;34;40m", 1, 0},    {"\x1b[0;32;40m", 2, 0},    {"\x1b[0;36;40m", 3, 0},
      {"\x1b[0;31;40m", 4, 0},    {"\x1b[0;35;40m", 5, 0},    {"\x1b[0;33;40m", 6, 0},
      {"\x1b[0;1;33;40m", 14, 0}, {"\x1b[0;1;37;44m", 15, 1}, {"\x1b[0;37;44m", 7, 1},
      {"\x1b[0;30;46m", 0, 3},    {"\x1b[0;7m", 0, 7},        {"\x1b[0m", 7, 0},
  };
  for (const Case& c : cases) {
    VtermScreen screen;
    screen.Feed(std::string(c.sequence) + "X");
    // The + 1 skips the escape byte, so a failure message prints the sequence as text and does not
    // recolour the terminal it appears on.
    EXPECT_EQ(screen.Cell(1, 1).fg, c.fg) << c.sequence + 1;
    EXPECT_EQ(screen.Cell(1, 1).bg, c.bg) << c.sequence + 1;
  }
}

// A golden picture holds every cell: a change of one cell's character,
// colour or blinking is the one line that differs; the file's leading '#'
// lines are no part of it.
TEST(ScreenPictureTest, EveryCellCountsAndOnlyTheLinesThatDifferAreTold) {
  VtermScreen screen;
  screen.Feed("\x1b[0;1;5;31;44m\xdbX");
  const std::string picture = ScreenPicture(screen);
  // Each screen row takes four lines: text, fg, bg and blink.
  EXPECT_EQ(std::count(picture.begin(), picture.end(), '\n'), 4 * VtermScreen::kRows);
  EXPECT_EQ(picture.rfind("row  1 text  |\u2588X ", 0), 0u);
  // Colours are single hex digits: c is 12, bright red, for the two cells drawn, and 7 is the
  // untouched cell after them.
  EXPECT_NE(picture.find("row  1 fg    |cc7"), std::string::npos);
  EXPECT_NE(picture.find("row  1 bg    |110"), std::string::npos);
  EXPECT_NE(picture.find("row  1 blink |** "), std::string::npos);
  EXPECT_EQ(PictureDifference("# what it shows\n# and how\n" + picture, picture), "");

  // Each variant changes one property against the first picture: the second character, the
  // foreground, the background, the blinking.
  for (const char* feed : {"\x1b[0;1;5;31;44m\xdbY", "\x1b[0;1;5;32;44m\xdbX",
                           "\x1b[0;1;5;31;40m\xdbX", "\x1b[0;1;31;44m\xdbX"}) {
    VtermScreen other;
    other.Feed(feed);
    const std::string difference = PictureDifference(picture, ScreenPicture(other));
    // One differing picture line is told as two, the expected one and the drawn one.
    EXPECT_EQ(std::count(difference.begin(), difference.end(), '\n'), 2) << feed + 1;
    EXPECT_EQ(difference.rfind("expected row  1 ", 0), 0u) << difference;
  }
  EXPECT_NE(PictureDifference(picture, "").find("drawn    (no line)"), std::string::npos);
}

TEST(LordDirTest, WritesLordFileForms) {
  LordDir dir;
  dir.WriteDropFile(3, DropFile{});
  std::vector<std::string> lines = dir.ReadLines("INFO.3");
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[5], "Bob");
  EXPECT_EQ(dir.ReadFile("INFO.3").substr(0, 3), "0\r\n");

  dir.WritePlayers({"Bob", "Alice"});
  std::string players = dir.ReadFile("PLAYER.DAT");
  // A player record is 236 bytes and opens with the name as a length byte and its characters, so
  // the second record has 5 at offset 236 and "Alice" from 237.
  ASSERT_EQ(players.size(), 2u * 236);
  EXPECT_EQ(players[236], 5);
  EXPECT_EQ(players.substr(237, 5), "Alice");

  dir.WriteDayStamp(1, kLongAgo);
  // Stamps are four bytes per player, low byte first: player 1's stands at offset 4, and f9 88 is
  // 0x88f9, or 35065. The length 8 is given because the literal holds zero bytes, which would
  // otherwise end it at once.
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string("\0\0\0\0\xf9\x88\0\0", 8));
  EXPECT_EQ(dir.ReadDayStamp(1), kLongAgo);
  // Player 7's stamp would start at offset 28, past the end of this 8-byte file, and reads as 0.
  EXPECT_EQ(dir.ReadDayStamp(7), 0);
}

TEST(ProgramRunTest, ChildGetsTheLineOnItsNumberAndTheLordDirAsCurrentDirectory) {
  LordDir dir;
  dir.WriteFile("child.sh",
                "#!/bin/sh\n"
                "for fd in 3 4 5 6 8 9; do\n"
                "  if { true >&$fd; } 2>/dev/null; then printf 'leaked %s ' $fd >&7; fi\n"
                "done\n"
                "printf 'ready' >&7\n"
                "read -r key <&7\n"
                "printf 'got %s in %s' \"$key\" \"$(pwd)\" >&7\n"
                "printf 'on the local screen'\n"
                "exit 3\n");
  // Either way of starting it: after a fork, or by posix_spawn.
  for (bool spawn : {false, true}) {
    SCOPED_TRACE(spawn ? "posix_spawn" : "fork");
    RunOptions options;
    options.program = dir.File("child.sh");
    // The script has descriptor 7 written into it, so this number and the script must change
    // together.
    options.lineFd = 7;
    options.args = {"x"};
    options.spawnWithoutCopy = spawn;
    ProgramRun run(dir, options);
    ASSERT_TRUE(run.ReadUntil("ready")) << run.CallerText() << run.Describe();
    // The script reports any other descriptor it can write to before it says "ready", so an exact
    // match shows that none leaked.
    EXPECT_EQ(run.CallerText(), "ready");
    // The newline is needed: the shell's read waits for a whole line.
    run.SendKeys("abc\n");
    EXPECT_TRUE(run.ReadUntil("got abc in " + dir.Path()));
    EXPECT_EQ(run.Wait(), 3);
    EXPECT_EQ(run.LocalOutput(), "on the local screen");
    EXPECT_EQ(run.LocalScreen().Row(1), "on the local screen");
  }
}

// Sets no clock itself but checks the one the tests run under. An hour from 6 to 18 leaves at
// least five hours to midnight, so "today" does not change between preparing a day stamp and
// checking it.
TEST(LocalClockTest, ATestsLocalClockStandsHoursFromMidnight) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_GE(local.tm_hour, 6);
  EXPECT_LE(local.tm_hour, 18);
}

// The program seeds its draws from time(), which turns a tick or two after
// the second has begun: a run started by posix_spawn just after the turn of
// the precise clock reads the second before.
TEST(ProgramRunTest, EarlyInASecondIsASecondThatTheProgramsClockAlreadyShows) {
  struct Case {
    const char* what;
    Timeout early;
    bool next;  // the second after the one the call began in
  };
  const Case cases[] = {
      {"begun more than `early` ago: the next second", Timeout{0}, true},
      {"begun less than `early` ago: this second", Timeout{1000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < 5; ++i) {
      const long long before = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
      const long long second = EarlyInASecond(c.early);
      // The point of the wait: time() must already show the second that was returned, or a seed
      // worked out from it would miss.
      EXPECT_GE(static_cast<long long>(std::time(nullptr)), second);
      if (c.next)
        EXPECT_GT(second, before);
      else
        EXPECT_GE(second, before);
    }
  }
}

TEST(ProgramRunTest, ASeedsTimeZoneStartsTheRunAtItsSecondOnTheTestsDate) {
  LordDir dir;
  dir.WriteFile("child.sh", "#!/bin/sh\ndate +%m-%d-%Y,%H:%M:%S\n");
  for (std::uint32_t seed : {0u, 1u, 20011224u, 4294967295u}) {
    SCOPED_TRACE(seed);
    const int second = SecondOfDayFor(seed);
    EXPECT_EQ(SecondOfDayFor(seed), second);
    // From 01:00:00 up to 22:59:59, an hour clear of midnight on both sides, so the run keeps the
    // tests' date.
    EXPECT_GE(second, 3600);
    EXPECT_LT(second, 23 * 3600);
    RunOptions options;
    options.program = dir.File("child.sh");
    options.line = RunOptions::Line::kNone;
    // A time zone only shifts a clock that runs on, and the output is compared to the second, so
    // nothing slow belongs between this line and the start of the run.
    options.env = {TzForSeed(second)};
    ProgramRun run(dir, options);
    ASSERT_EQ(run.Wait(), 0) << run.Describe();
    char expected[40];
    std::snprintf(expected, sizeof expected, "%s,%02d:%02d:%02d\n", TodayDateText().c_str(),
                  second / 3600, second / 60 % 60, second % 60);
    EXPECT_EQ(run.LocalOutput(), expected);
  }
}

}  // namespace
}  // namespace yulden::e2e
