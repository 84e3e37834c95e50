// The installer modes of the real program, run in a scratch LORD directory
// with the sysop's answers coming through a pipe, as from a script. Each
// question names the directory it is about on the line above it; until the
// sysop answers Y nothing is written: a question answered N and a second
// install leave every file as it was, byte for byte, and create none.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "hostfiles/journal_layout.h"
#include "tests/support/closing_unit.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {
namespace {

namespace fs = std::filesystem;

// The first line of the registry, 3rdparty.dat. An uninstall that removes the only module must
// leave a file holding just this line.
const std::string kComment = ";Legend of the Red Dragon 3rd party data file";
const std::string kTitle = "`@T`0i`$s `9T`@h`0e `$Y`9u`@l`0d`$e`9n`@.`0.`$.`9.";
// Closes each news entry. It has to be defined above kOldNews, because namespace-scope strings in
// one source file are initialized in the order they are written.
const std::string kSeparator = "`." + std::string(32, ' ') + "`2-`0=`2-`0=`2-`0=`2-";
// News that was there before the install. Tests expect kOldNews + Announcement(), so an install
// that overwrote the news instead of appending to it would fail.
const std::string kOldNews = CrLfLines({"  `2Somebody slew the Red Dragon!", kSeparator});

std::string Announcement() {
  return CrLfLines({"  `@F`0A`$N`9T`@A`0S`$T`9I`@C`0!", "  " + kTitle, kSeparator});
}

// What a fresh YULDEN.DTE holds: 500 records of 4 bytes, 2000 bytes in all. The explicit length 4
// matters, since a string built from the literal alone would stop at its first zero byte.
std::string FreshDayStamps() {
  std::string bytes;
  for (int i = 0; i < 500; ++i) bytes += std::string("\xF9\x88\x00\x00", 4);
  return bytes;
}

const std::vector<std::string> kInstalledScreen = {
    "The YULDEN Lord Module has been installed into the game!",
    "",
    "Thanks for trying YULDEN, SysOp......hope your users enjoy it.",
    "",
    "And - thanks to Orvandel for making it possible!",
};

// The line above each question: the program's own directory.
std::string DirectoryLine(const LordDir& dir) { return "Directory: " + dir.Dir(); }

std::vector<std::string> RegistryQuestion(const LordDir& dir) {
  return {
      "A possible error has been detected.....",
      "The LORD file 3RDPARTY.DAT is missing...",
      "(YULDEN must be run from the same directory as Lord!)",
      "",
      DirectoryLine(dir),
      "If we're really in your LORD directory, may we create one (Y/N)?",
  };
}

// The program in an installer mode: no caller's line, the sysop at the keyboard.
RunOptions InstallerRun(const char* mode, RunOptions::Keyboard keyboard) {
  RunOptions options;
  options.args = {mode};
  options.line = RunOptions::Line::kNone;
  options.keyboard = keyboard;
  return options;
}

// Every row of `screen`, each without its trailing blanks.
std::vector<std::string> Rows(const VtermScreen& screen) {
  std::vector<std::string> rows;
  // Terminal rows count from 1 but the vector from 0, so screen[3] in the tests below is row 4 of
  // the terminal.
  for (int row = 1; row <= VtermScreen::kRows; ++row) rows.push_back(screen.Row(row));
  return rows;
}

// The rows of `screen` from `firstRow` (counted from 1) on.
std::vector<std::string> Rows(const std::vector<std::string>& screen, int firstRow, int count) {
  // The range must lie within the screen, because nothing here checks it. For example, firstRow 3
  // and count 6 take indexes 2 to 7.
  return {screen.begin() + (firstRow - 1), screen.begin() + (firstRow - 1 + count)};
}

bool AllBlank(const std::vector<std::string>& screen) {
  for (const std::string& row : screen) {
    if (!row.empty()) return false;
  }
  return true;
}

class InstallerTest : public ::testing::Test {
 protected:
  // The registry line that ties the module to its place: the program's full path and " *". It
  // depends on the directory, which is why a moved installation no longer matches its entry.
  std::string EntryLine() const { return lord_.File("yulden") + " *"; }

  // Runs the program (copied in as "yulden") in the LORD directory with
  // `input` as the whole of its keyboard, through a pipe, and returns the
  // screen it left.
  std::vector<std::string> Run(const char* mode, const std::string& input, long fileSizeLimit = 0) {
    RunOptions options = InstallerRun(mode, RunOptions::Keyboard::kPipe);
    options.fileSizeLimit = fileSizeLimit;
    // Copied in once: a run that only looks must find the file as it was.
    options.programInPlace = lord_.Exists("yulden");
    ProgramRun run(lord_, options);
    run.SendLocalKeys(input);
    run.CloseKeyboard();
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    return Rows(run.LocalScreen());
  }

  void InstallOnce() { ASSERT_EQ(Rows(Run("INSTALL", ""), 1, 5), kInstalledScreen); }

  LordDir lord_;
};

TEST_F(InstallerTest, InstallsOnceAndRefusesASecondTime) {
  lord_.WriteFile("3rdparty.dat", CrLfLines({kComment}));
  lord_.WriteFile("LogNow.TXT", kOldNews);

  InstallOnce();
  const std::string registry = CrLfLines({kComment, EntryLine(), kTitle});
  EXPECT_EQ(lord_.ReadFile("3rdparty.dat"), registry);
  EXPECT_EQ(lord_.ReadFile("LogNow.TXT"), kOldNews + Announcement());
  EXPECT_EQ(lord_.ReadFile("YULDEN.DTE"), FreshDayStamps());
  const std::set<std::string> names = {"3rdparty.dat", "LogNow.TXT", "YULDEN.DTE", "yulden"};
  EXPECT_EQ(lord_.FileNames(), names);  // no lock file left behind

  const auto installed = lord_.Snapshot();
  const std::vector<std::string> screen = Run("INSTALL", "");
  const std::vector<std::string> alreadyInstalled = {
      "YULDEN is already installed!",
      "",
      "If the copy of Yulden you have installed is the 2000 version,",
      "please remove it.  (This 2001 version will do it for",
      "you.  Just type YULDEN UNINSTALL <ENTER> (Y) and then",
      "YULDEN INSTALL <ENTER>",
  };
  EXPECT_EQ(Rows(screen, 1, 2), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(Rows(screen, 3, 6), alreadyInstalled);
  EXPECT_EQ(SnapshotChanges(installed, lord_.Snapshot()), "");
}

TEST_F(InstallerTest, UsesFilesSpelledTheDosWay) {
  lord_.WriteFile("3RDPARTY.DAT", CrLfLines({kComment}));
  lord_.WriteFile("LOGNOW.TXT", kOldNews);

  InstallOnce();
  EXPECT_EQ(lord_.ReadFile("3RDPARTY.DAT"), CrLfLines({kComment, EntryLine(), kTitle}));
  EXPECT_EQ(lord_.ReadFile("LOGNOW.TXT"), kOldNews + Announcement());
  // The exact set of names shows that the existing files were updated in place: a second registry
  // or news file under the other spelling would appear here as an extra name.
  EXPECT_EQ(lord_.FileNames(),
            (std::set<std::string>{"3RDPARTY.DAT", "LOGNOW.TXT", "YULDEN.DTE", "yulden"}));
}

struct MissingRegistryCase {
  const char* name;
  bool emptyFile;    // a registry of 0 bytes counts as missing (and stays on N)
  const char* keys;  // the sysop's answer to the question
  bool installs;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const MissingRegistryCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to a fixture that already derives from ::testing::Test.
// TestWithParam would bring in that base a second time.
class MissingRegistryTest : public InstallerTest,
                            public ::testing::WithParamInterface<MissingRegistryCase> {};

TEST_P(MissingRegistryTest, AsksBeforeCreatingIt) {
  const MissingRegistryCase& c = GetParam();
  if (c.emptyFile) lord_.WriteFile("3rdparty.dat", "");
  PlaceProgram(lord_);
  const auto before = lord_.Snapshot();

  const std::vector<std::string> screen = Run("INSTALL", c.keys);
  if (!c.installs) {
    EXPECT_EQ(Rows(screen, 1, 6), RegistryQuestion(lord_));
    EXPECT_EQ(SnapshotChanges(before, lord_.Snapshot()), "");
    return;
  }
  EXPECT_EQ(Rows(screen, 1, 5), kInstalledScreen);
  EXPECT_EQ(lord_.ReadFile("3rdparty.dat"), CrLfLines({kComment, EntryLine(), kTitle}));
  EXPECT_EQ(lord_.ReadFile("LogNow.TXT"), Announcement());
  EXPECT_EQ(lord_.ReadFile("YULDEN.DTE"), FreshDayStamps());
}

// In "x\r n" the x, the return and the blank are passed over and the small n answers. In "q7y" the
// y does. End of input counts as a no.
INSTANTIATE_TEST_SUITE_P(
    Answers, MissingRegistryTest,
    ::testing::Values(MissingRegistryCase{"No", false, "N", false},
                      MissingRegistryCase{"OtherKeysThenNo", false, "x\r n", false},
                      MissingRegistryCase{"EndOfInput", false, "", false},
                      MissingRegistryCase{"EmptyFileNo", true, "N", false},
                      MissingRegistryCase{"OtherKeysThenYes", false, "q7y", true},
                      MissingRegistryCase{"EmptyFileYes", true, "Y", true}),
    [](const auto& named) { return std::string(named.param.name); });

TEST_F(InstallerTest, UnwritableRegistryEndsThroughTheErrorTrap) {
  // A registry bigger than the files the run may write: its rewrite fails
  // as on a full disk.
  std::vector<std::string> lines = {kComment};
  // The 80 lines and the comment come to about 1800 bytes, well above the limit of 1000 given to
  // the run below, while the short DEBUG.MUL line still fits under it.
  for (int i = 0; i < 40; ++i) {
    lines.push_back("/bbs/modules/module" + std::to_string(i) + " *");
    lines.push_back("`2Module number " + std::to_string(i));
  }
  const std::string registry = CrLfLines(lines);
  // Guards the premise: if the registry shrank below the limit, the rewrite would succeed and the
  // test would no longer reach the error trap.
  ASSERT_GT(registry.size(), 1500u);
  lord_.WriteFile("3rdparty.dat", registry);
  lord_.WriteFile("LogNow.TXT", kOldNews);

  const std::vector<std::string> screen = Run("INSTALL", "", 1000);
  // The failed rewrite must leave the old registry whole. The news and the set of names show that
  // no announcement, day stamps, lock or temporary file remains either.
  EXPECT_EQ(lord_.ReadFile("3rdparty.dat"), registry);
  EXPECT_EQ(lord_.ReadFile("LogNow.TXT"), kOldNews);
  EXPECT_EQ(lord_.FileNames(),
            (std::set<std::string>{"3rdparty.dat", "LogNow.TXT", "DEBUG.MUL", "yulden"}));
  const std::string log = lord_.ReadFile("DEBUG.MUL");
  // regex_match has to cover the whole file, and "." matches neither \r nor \n, so this also
  // proves that exactly one line was logged.
  EXPECT_TRUE(std::regex_match(
      log, std::regex(".* Date >[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n")))
      << log;
  EXPECT_EQ(Rows(screen, 1, 1), std::vector<std::string>{""});  // the trap shows nothing
}

// A registry with another module and empty lines around it.
const std::vector<std::string> kRegistryBefore = {
    kComment, "", "/bbs/lord/other/other *", "`2The other module", "", "",
};

// An uninstall drops empty lines when it rewrites the registry, so the file does not come back
// byte for byte: the six lines of kRegistryBefore become three.
std::string WithoutEmptyLines(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines) {
    if (!line.empty()) kept.push_back(line);
  }
  return CrLfLines(kept);
}

struct UninstallCase {
  const char* name;
  const char* input;  // the key for the first question, then the lines
  bool removesEntry;
  bool erases;
  bool twoPrompts;  // the erase question was asked a second time
};

void PrintTo(const UninstallCase& c, std::ostream* os) { *os << c.name; }

class UninstallTest : public InstallerTest, public ::testing::WithParamInterface<UninstallCase> {};

TEST_P(UninstallTest, GivesTheRegistryBack) {
  const UninstallCase& c = GetParam();
  lord_.WriteFile("3rdparty.dat", CrLfLines(kRegistryBefore));
  lord_.WriteFile("LogNow.TXT", kOldNews);
  InstallOnce();
  // The runs' file with two parts, and the claim files that runs of a mount
  // whose kernel locks stay on each machine left there.
  lord_.WriteFile("YULDEN.DTJ", JournalHeader() + std::string(2 * kPartSize, '\0'));
  lord_.WriteFile("YULDEN.J0", "claim");
  lord_.WriteFile("yulden.j1", "claim");
  const auto installed = lord_.Snapshot();

  const std::vector<std::string> screen = Run("UNINSTALL", c.input);
  EXPECT_EQ(lord_.ReadFile("LogNow.TXT"), kOldNews + Announcement());
  if (!c.removesEntry) {
    EXPECT_TRUE(AllBlank(screen));
    EXPECT_EQ(SnapshotChanges(installed, lord_.Snapshot()), "");
    return;
  }
  EXPECT_EQ(lord_.ReadFile("3rdparty.dat"), WithoutEmptyLines(kRegistryBefore));
  EXPECT_EQ(screen[0], "The YULDEN Lord IGM has been 'disconnected' from LORD.");
  EXPECT_EQ(screen[2], DirectoryLine(lord_));
  EXPECT_EQ(screen[3].rfind("Erase YULDEN files? (Y/N)?", 0), 0u) << screen[3];
  EXPECT_EQ(screen[4].rfind("Erase YULDEN files? (Y/N)?", 0) == 0, c.twoPrompts) << screen[4];
  if (c.erases) {
    EXPECT_EQ(Rows(screen, 6, 2),
              (std::vector<std::string>{"YULDEN.DTE - erased", "YULDEN.EXE - erased"}));
    EXPECT_EQ(lord_.FileNames(), (std::set<std::string>{"3rdparty.dat", "LogNow.TXT"}));
  } else {
    EXPECT_EQ(lord_.FileNames(), (std::set<std::string>{"3rdparty.dat", "LogNow.TXT", "YULDEN.DTE",
                                                        "YULDEN.J0", "yulden", "yulden.j1"}));
  }
}

// The first question takes a single key, the second a whole line. "Yyes\ny\n" is therefore Y, then
// the line "yes", which is not accepted, then the line "y". In "z\ryY\n" the z and the return are
// passed over.
INSTANTIATE_TEST_SUITE_P(
    Answers, UninstallTest,
    ::testing::Values(UninstallCase{"NotSure", "N", false, false, false},
                      UninstallCase{"EndOfInputAtFirstQuestion", "", false, false, false},
                      UninstallCase{"YesThenY", "Yy\n", true, true, false},
                      UninstallCase{"OtherKeysThenY", "z\ryY\n", true, true, false},
                      UninstallCase{"YesSpelledOutAsksAgain", "Yyes\ny\n", true, true, true},
                      UninstallCase{"KeepFiles", "Yn\n", true, false, false},
                      UninstallCase{"EndOfInputAtEraseQuestion", "Y", true, false, false}),
    [](const auto& named) { return std::string(named.param.name); });

TEST_F(InstallerTest, ErasesTheProgramWhenTheDayStampsAreGone) {
  lord_.WriteFile("3rdparty.dat", CrLfLines({kComment}));
  InstallOnce();
  fs::remove(lord_.File("YULDEN.DTE"));

  const std::vector<std::string> screen = Run("UNINSTALL", "Yy\n");
  // Missing stamps are reported but do not stop the erasing, so the program file still goes.
  EXPECT_EQ(Rows(screen, 6, 2),
            (std::vector<std::string>{"YULDEN.DTE not found", "YULDEN.EXE - erased"}));
  EXPECT_EQ(lord_.ReadFile("3rdparty.dat"), CrLfLines({kComment}));
  EXPECT_FALSE(lord_.Exists("yulden"));
}

TEST_F(InstallerTest, UninstallFromAnotherDirectoryFindsNoEntry) {
  lord_.WriteFile("3rdparty.dat", CrLfLines(kRegistryBefore));
  InstallOnce();
  lord_.RenameTo(lord_.Path() + "-moved");
  const auto moved = lord_.Snapshot();

  const std::vector<std::string> screen = Run("UNINSTALL", "Yy\n");
  EXPECT_EQ(Rows(screen, 1, 2),
            (std::vector<std::string>{
                "A small problem....",
                "YULDEN can't be uninstalled, 'cause it appears it isn't installed."}));
  EXPECT_EQ(SnapshotChanges(moved, lord_.Snapshot()), "");
}

TEST_F(InstallerTest, UninstallWithoutRegistrySaysItIsMissing) {
  for (const bool emptyFile : {false, true}) {
    SCOPED_TRACE(emptyFile ? "an empty registry" : "no registry");
    if (emptyFile) lord_.WriteFile("3rdparty.dat", "");
    PlaceProgram(lord_);
    const auto before = lord_.Snapshot();
    const std::vector<std::string> screen = Run("UNINSTALL", "Yy\n");
    EXPECT_EQ(Rows(screen, 1, 3),
              (std::vector<std::string>{"An error has been detected.....",
                                        "The LORD file 3rdParty.Dat is missing...",
                                        "(YULDEN must be run from the same directory as Lord!)"}));
    EXPECT_EQ(SnapshotChanges(before, lord_.Snapshot()), "");
  }
}

// The copy that runs is not the one in the LORD directory (found on PATH,
// typed in the LORD directory): the question names the directory that the
// answer is about, and N leaves both directories as they were.
TEST_F(InstallerTest, TheQuestionNamesTheProgramsDirectoryNotTheCurrentOne) {
  LordDir bin;
  PlaceProgram(bin);
  lord_.WriteFile("3rdparty.dat", CrLfLines({kComment}));
  const auto binBefore = bin.Snapshot();
  const auto lordBefore = lord_.Snapshot();
  RunOptions options = InstallerRun("INSTALL", RunOptions::Keyboard::kPipe);
  options.programInPlace = true;
  options.currentDir = lord_.Path();
  ProgramRun run(bin, options);
  run.SendLocalKeys("N");
  run.CloseKeyboard();
  ASSERT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_EQ(Rows(Rows(run.LocalScreen()), 1, 6), RegistryQuestion(bin));
  EXPECT_EQ(SnapshotChanges(binBefore, bin.Snapshot()), "");
  EXPECT_EQ(SnapshotChanges(lordBefore, lord_.Snapshot()), "");
}

// A visit killed inside its pay-out left its lock files and its pending
// record: the installer's looks (no registry and N, a second install,
// uninstall answered N) leave them and every other byte as they are. The
// uninstall that goes ahead removes the locks and finishes the pay-out
// before it writes, paying the day once.
TEST_F(InstallerTest, LooksAfterAKilledRunChangeNothingAndTheUninstallRecovers) {
  if (std::string why = FileChangeStop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  AnnAndBobDay day(lord_);
  const VisitRecord killed = KilledInsideThePayOut(day, 0, 45000);
  ASSERT_TRUE(killed.fault.empty()) << killed.Describe();
  ASSERT_FALSE(TallyAnnsDay(day).lockFiles.empty()) << "the killed run left no lock file";

  struct Look {
    const char* what;
    const char* mode;
    const char* keys;
    std::string registry;  // "": none
    std::string firstRow;  // the screen's first row after it
  };
  const std::string installed = CrLfLines({kComment, EntryLine(), kTitle});
  const Look looks[] = {
      {"no registry, answered N", "INSTALL", "N", "", "A possible error has been detected....."},
      {"installed already", "INSTALL", "", installed, ""},
      {"uninstall answered N", "UNINSTALL", "N", installed, ""},
  };
  for (const Look& look : looks) {
    SCOPED_TRACE(look.what);
    if (!look.registry.empty()) lord_.WriteFile("3rdparty.dat", look.registry);
    const auto before = lord_.Snapshot();
    EXPECT_EQ(Run(look.mode, look.keys)[0], look.firstRow);
    EXPECT_EQ(SnapshotChanges(before, lord_.Snapshot()), "");
  }

  Run("UNINSTALL", "Yn\n");
  EXPECT_EQ(lord_.ReadFile("3rdparty.dat"), CrLfLines({kComment}));
  EXPECT_EQ(NotExactlyOnce(TallyAnnsDay(day), {&killed}), "");
}

// The same answers typed on a terminal: single keys in raw mode, the erase
// question as a line with echo and editing.
class TerminalKeyboardTest : public ::testing::Test {
 protected:
  static RunOptions Options(const char* mode) {
    return InstallerRun(mode, RunOptions::Keyboard::kPty);
  }

  // Takes in output until the keyboard has left raw mode for a line read.
  static bool WaitForLineRead(ProgramRun& run) {
    // Stops after 400 rounds or when the program ends, so a run that never leaves raw mode fails
    // the test instead of hanging it. A line sent too early would miss the terminal's editing and
    // its turning of return into newline.
    for (int i = 0; i < 400 && run.KeyboardRaw() && !run.Ended(); ++i) {
      run.Settle(Timeout{50});
    }
    return !run.KeyboardRaw();
  }

  static bool WaitForRow(ProgramRun& run, int row, const std::string& start) {
    for (int i = 0; i < 400 && !run.Ended(); ++i) {
      if (run.LocalScreen().Row(row).rfind(start, 0) == 0) return true;
      run.Settle(Timeout{50});
    }
    // One last look, for text that came in with the final Settle or just before the program ended.
    return run.LocalScreen().Row(row).rfind(start, 0) == 0;
  }

  LordDir dir_;
};

TEST_F(TerminalKeyboardTest, InstallsAndUninstalls) {
  {
    ProgramRun run(dir_, Options("INSTALL"));
    ASSERT_TRUE(run.ReadLocalUntil("may we create one (Y/N)?")) << run.Describe();
    run.SendLocalKeys("xy");
    ASSERT_EQ(run.Wait(), 0) << run.Describe();
    EXPECT_TRUE(run.KeyboardRestored());
    EXPECT_EQ(run.LocalScreen().Row(1), kInstalledScreen[0]) << run.Describe();
  }
  EXPECT_EQ(dir_.ReadFile("3rdparty.dat"),
            CrLfLines({kComment, dir_.File("yulden") + " *", kTitle}));

  ProgramRun run(dir_, Options("UNINSTALL"));
  ASSERT_TRUE(run.ReadLocalUntil("remove YULDEN? (Y/N)")) << run.Describe();
  EXPECT_EQ(run.LocalScreen().Row(2), "Directory: " + dir_.Dir());
  run.SendLocalKeys("Y");
  const std::string prompt = "Erase YULDEN files? (Y/N)? ";
  ASSERT_TRUE(run.ReadLocalUntil(prompt)) << run.Describe();
  ASSERT_TRUE(WaitForLineRead(run)) << run.Describe();
  run.SendLocalKeys("yes\r");
  ASSERT_TRUE(WaitForRow(run, 5, "Erase YULDEN files? (Y/N)?")) << run.Describe();
  ASSERT_TRUE(WaitForLineRead(run)) << run.Describe();
  run.SendLocalKeys("y\r");
  ASSERT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_TRUE(run.KeyboardRestored());
  EXPECT_EQ(run.LocalScreen().Row(6), "YULDEN.DTE - erased") << run.Describe();
  EXPECT_EQ(run.LocalScreen().Row(7), "YULDEN.EXE - erased") << run.Describe();
  EXPECT_EQ(dir_.ReadFile("3rdparty.dat"), CrLfLines({kComment}));
  EXPECT_FALSE(dir_.Exists("yulden"));
  EXPECT_FALSE(dir_.Exists("YULDEN.DTE"));
}

}  // namespace
}  // namespace yulden::e2e
