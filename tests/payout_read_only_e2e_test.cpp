// The modes that write nothing leave every file of the LORD directory byte
// for byte as it was (YULDEN.DTJ included, its inode and write time too) and
// make none: VISITS after a run killed in its pay-out (its lock files and
// its pending record there), INSTALL answered N where the registry is
// missing, a second INSTALL, and UNINSTALL answered N.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/closing_unit.h"
#include "tests/support/dir_snapshot.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {

const std::string kComment = ";Legend of the Red Dragon 3rd party data file";

// A mode of the program with the sysop's `input` as its whole keyboard and
// no caller; the program file stays as it is in the directory.
int RunMode(const LordDir& dir, const char* mode, const std::string& input, std::string& describe) {
  RunOptions options;
  options.args = {mode};
  options.line = RunOptions::Line::kNone;
  options.keyboard = RunOptions::Keyboard::kPipe;
  options.programInPlace = true;
  ProgramRun run(dir, options);
  run.SendLocalKeys(input);
  run.CloseKeyboard();
  const int code = run.Wait();
  describe = run.Describe();
  return code;
}

// An installed LORD directory: the registry with the program's entry, the
// news, the stamps.
void Installed(const LordDir& dir) {
  dir.WriteFile("3rdparty.dat", CrLfLines({kComment}));
  dir.WriteFile("LogNow.TXT", CrLfLines({"  `2Somebody slew the Red Dragon!"}));
  PlaceProgram(dir);
  std::string describe;
  EXPECT_EQ(RunMode(dir, "INSTALL", "", describe), 0) << describe;
}

struct ReadOnlyCase {
  const char* name;
  std::function<void(const LordDir&)> setUp;
  const char* mode;
  std::string input;
};

const ReadOnlyCase kCases[] = {
    {"VisitsAfterAKilledRun",
     [](const LordDir& dir) {
       AnnAndBobDay day(dir);
       ProgramRun run(dir, day.Node(0, 45000));
       FirstVisitCaller caller(run);
       VisitRecord visit = FirstVisitToClosingMore(run, caller, '3', day.ann);
       ASSERT_TRUE(visit.fault.empty()) << visit.Describe();
       // Killed in its pay-out, past its commit: its first append to the news.
       FileChangeStop stop(run.Pid(), {1, "write", "LogNow.TXT"});
       AnswerClosingMore(run, visit);
       ASSERT_TRUE(stop.WaitHeld()) << stop.Describe();
       stop.Kill();
       EXPECT_EQ(run.Wait(), 128 + SIGKILL);
     },
     "VISITS", ""},
    {"InstallAnsweredNoWithoutARegistry", [](const LordDir& dir) { PlaceProgram(dir); }, "INSTALL",
     "N"},
    {"ASecondInstall", Installed, "INSTALL", ""},
    {"UninstallAnsweredNo", Installed, "UNINSTALL", "n\r"},
};

class ReadOnlyMode : public ::testing::TestWithParam<int> {};

TEST_P(ReadOnlyMode, LeavesEveryFileByteForByte) {
  const ReadOnlyCase& c = kCases[GetParam()];
  if (c.mode == std::string("VISITS")) {
    if (std::string why = FileChangeStop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  LordDir dir;
  c.setUp(dir);
  if (::testing::Test::HasFatalFailure()) return;
  const DirSnapshot before = DirSnapshot::Of(dir.Path());
  std::string describe;
  EXPECT_EQ(RunMode(dir, c.mode, c.input, describe), 0) << describe;
  std::string changes;
  for (const std::string& change : DirSnapshot::Of(dir.Path()).ChangesSince(before))
    changes += "\n  " + change;
  EXPECT_EQ(changes, "") << describe;
}

std::string ModeName(const ::testing::TestParamInfo<int>& named) {
  return std::string(kCases[named.param].name);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadOnlyMode, ::testing::Values(0, 1, 2, 3), ModeName);

}  // namespace
}  // namespace yulden::e2e
