/*
 * Exercises reading, editing and rewriting the registry as lines of text. The file tests put raw
 * bytes into a LordDir, let ReadRegistry split them or WriteRegistry and CreateRegistry replace
 * them, and compare lines or bytes; IsInstalled, DropEmptyLines and RemoveEntry are tested on
 * Lines in memory. An entry is two neighbouring lines, command line then title, and the command
 * line alone identifies it.
 */
#include "hostfiles/registry.h"

#include <gtest/gtest.h>

#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

const RegistryEntry kEntry = MakeRegistryEntry("/home/bbs/lord/", "yulden");
// A second copy of the title, which registry.cpp keeps to itself: a change there has to be made
// here too.
const std::string kTitle = "`@T`0i`$s `9T`@h`0e `$Y`9u`@l`0d`$e`9n`@.`0.`$.`9.";

TEST(RegistryEntry, IsTheProgramPathAndTheTitle) {
  EXPECT_EQ(kEntry.commandLine, "/home/bbs/lord/yulden *");
  EXPECT_EQ(kEntry.title, kTitle);
  EXPECT_EQ(RegistryPath("/home/bbs/lord/"), "/home/bbs/lord/3rdparty.dat");
}

TEST(ReadRegistry, ReadsEveryLineWhole) {
  LordDir dir;
  std::string longLine(100000, 'x');
  std::string bytes = ";comment\r\n\"quoted, with comma\"\r\n\r\n" + longLine + "\r\n";
  for (int i = 0; i < 600; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  bytes += "no final line end";
  dir.WriteFile("3RDPARTY.DAT", bytes);

  Lines lines = ReadRegistry(dir.File("3rdparty.dat"));
  ASSERT_EQ(lines.size(), 605u);
  EXPECT_EQ(lines[0], ";comment");
  EXPECT_EQ(lines[1], "\"quoted, with comma\"");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], longLine);
  EXPECT_EQ(lines[603], "line 599");
  EXPECT_EQ(lines[604], "no final line end");
}

TEST(ReadRegistry, TakesLineFeedsAloneAndMissingFilesFail) {
  LordDir dir;
  dir.WriteFile("3rdparty.dat", "a\nb\r\n\r\nc");
  EXPECT_EQ(ReadRegistry(dir.File("3rdparty.dat")), (Lines{"a", "b", "", "c"}));
  dir.WriteFile("3rdparty.dat", "");
  EXPECT_EQ(ReadRegistry(dir.File("3rdparty.dat")), Lines{});
  // An empty file reads as no lines, but a missing one throws, so a caller can tell the two apart.
  EXPECT_THROW(ReadRegistry(dir.File("none.dat")), std::runtime_error);
}

// A mark in the closing run of marks and line ends drops the whole run, blank lines included:
// ";c\r\na *\r\n\r\n\x1a\r\n\x1a" gives two lines, where without its marks the blank line would
// stay as a third.
TEST(ReadRegistry, AFinalCtrlZIsTheEndOfTheFile) {
  const std::pair<std::string, Lines> cases[] = {
      {";c\r\na *\r\n\x1a", {";c", "a *"}},
      {";c\r\na *\x1a", {";c", "a *"}},
      {";c\r\na *\r\n\x1a\r\n", {";c", "a *"}},
      {";c\r\na *\r\n\x1a\x1a", {";c", "a *"}},
      {"\x1a", {}},
      {"\x1a\n\x1a", {}},
      {";c\r\na *\r\n\r\n\x1a\r\n\x1a", {";c", "a *"}},
      // Only a mark at the end ends the file; one inside a line is kept.
      {";c\r\na\x1a *\r\n", {";c", "a\x1a *"}},
      {";c\r\n\x1a\r\nb\r\n", {";c", "\x1a", "b"}},
  };
  for (const auto& [bytes, lines] : cases) {
    LordDir dir;
    dir.WriteFile("3rdparty.dat", bytes);
    EXPECT_EQ(ReadRegistry(dir.File("3rdparty.dat")), lines);
    // Written back, the mark is gone with nothing after it.
    WriteRegistry(dir.File("3rdparty.dat"), ReadRegistry(dir.File("3rdparty.dat")));
    std::string expected;
    // Every line goes back with CR LF, even a last one that had only a mark after it.
    for (const std::string& line : lines) expected += line + "\r\n";
    EXPECT_EQ(dir.ReadFile("3rdparty.dat"), expected);
  }
}

TEST(Registry, InstallingIntoACommentOnlyFileGivesThreeLines) {
  LordDir dir;
  CreateRegistry(dir.File("3rdparty.dat"));
  EXPECT_EQ(dir.ReadFile("3rdparty.dat"), std::string(kRegistryComment) + "\r\n");

  Lines lines = ReadRegistry(dir.File("3rdparty.dat"));
  EXPECT_FALSE(IsInstalled(lines, kEntry));
  // The command line has to come directly before its title, because RemoveEntry takes whatever
  // line follows the command line as the title.
  lines.push_back(kEntry.commandLine);
  lines.push_back(kEntry.title);
  WriteRegistry(dir.File("3RDPARTY.dat"), lines);
  // Written under another spelling, the list still replaces the one file; a second file would
  // leave two registries that differ only in case.
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"3rdparty.dat"}));
  EXPECT_EQ(dir.ReadFile("3rdparty.dat"),
            std::string(kRegistryComment) + "\r\n/home/bbs/lord/yulden *\r\n" + kTitle + "\r\n");
  EXPECT_TRUE(IsInstalled(ReadRegistry(dir.File("3rdparty.dat")), kEntry));
}

TEST(Registry, CreateReplacesAnyFileOfThatName) {
  LordDir dir;
  dir.WriteFile("3RDPARTY.DAT", "old\r\nlines\r\n");
  CreateRegistry(dir.File("3rdparty.dat"));
  // The replaced file keeps the spelling it already had on disk, not the one asked for.
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"3RDPARTY.DAT"}));
  EXPECT_EQ(dir.ReadFile("3RDPARTY.DAT"), std::string(kRegistryComment) + "\r\n");
}

// The strings are compared byte for byte, so a line that differs only in case or by a trailing
// space counts as not installed.
TEST(IsInstalled, ComparesTheWholeCommandLineExactly) {
  const std::pair<std::string, bool> cases[] = {
      {"/home/bbs/lord/yulden *", true},   {"/home/bbs/LORD/yulden *", false},
      {"/home/bbs/lord/YULDEN *", false},  {"/other/lord/yulden *", false},
      {"/home/bbs/lord/yulden * ", false}, {"/home/bbs/lord/yulden", false},
  };
  for (const auto& [line, installed] : cases) {
    EXPECT_EQ(IsInstalled({";c", line, kTitle}, kEntry), installed) << line;
  }
}

TEST(DropEmptyLines, KeepsEveryOtherLineInItsOrder) {
  // The line holding a single space is not empty and has to survive.
  Lines lines = {"", ";c", "", "", "a", " ", "b", ""};
  DropEmptyLines(lines);
  EXPECT_EQ(lines, (Lines{";c", "a", " ", "b"}));
}

// The title goes by position, not by content, so "other title" is removed as well. A duplicate
// entry needs another call, and a command line on the last line is erased alone, without stepping
// past the end.
TEST(RemoveEntry, TakesTheFirstCommandLineAndItsTitle) {
  const std::string cmd = kEntry.commandLine;
  const struct {
    const char* what;
    Lines before, after;
  } cases[] = {
      {"in the middle",
       {";c", "x *", "X", cmd, kTitle, "y *", "Y"},
       {";c", "x *", "X", "y *", "Y"}},
      {"only the first", {cmd, kTitle, cmd, kTitle}, {cmd, kTitle}},
      {"the last line alone", {";c", "x *", "X", cmd}, {";c", "x *", "X"}},
      {"whatever the title says", {cmd, "other title", "z"}, {"z"}},
      {"not there", {";c", "x *", "X"}, {";c", "x *", "X"}},
  };
  for (const auto& c : cases) {
    Lines lines = c.before;
    RemoveEntry(lines, kEntry);
    EXPECT_EQ(lines, c.after) << c.what;
  }
}

TEST(WriteRegistry, ReplacesTheFileAndLeavesNothingElse) {
  LordDir dir;
  dir.WriteFile("3rdparty.dat", "a\r\nb\r\nc\r\nd\r\n");
  // The new text is shorter than the old, so leftover bytes of the old lines would show.
  WriteRegistry(dir.File("3rdparty.dat"), {"a", "d"});
  EXPECT_EQ(dir.ReadFile("3rdparty.dat"), "a\r\nd\r\n");
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"3rdparty.dat"}));
  WriteRegistry(dir.File("3rdparty.dat"), {});
  EXPECT_EQ(dir.ReadFile("3rdparty.dat"), "");
}

}  // namespace
}  // namespace yulden
