#include "hostfiles/file_lock.h"

#include <gtest/gtest.h>

#include "door/program_end.h"
#include "platform/fake_log.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

// These are 27, 30 and 30 characters long with their trailing spaces. The tests recognise the
// erasures as runs of 26 and 30 blanks, so a change of length here has to be matched there.
const std::string kWaiting = "Waiting for file access... ";
const std::string kDenied = "Denied.... inform your sysop !";
const std::string kRegardless = "Locking regardless...carry on ";

TEST(LockName, ReplacesTheLastCharacterByX) {
  const std::pair<std::string, std::string> cases[] = {
      {"/lord/Player.Dat", "/lord/Player.DaX"},
      {"/lord/LogNow.TXT", "/lord/LogNow.TXX"},
      {"MAIL5.DAT", "MAIL5.DAX"},
      {"/lord/YULDEN.DTE", "/lord/YULDEN.DTX"},
      {"/lord/3rdparty.dat", "/lord/3rdparty.daX"},
  };
  for (const auto& [guarded, lock] : cases) EXPECT_EQ(LockName(guarded), lock);
  EXPECT_THROW(LockName(""), std::runtime_error);
  EXPECT_THROW(LockName("/lord/"), std::runtime_error);
}

class LockFileTest : public ::testing::Test {
 protected:
  explicit LockFileTest(FakeRun::Caller caller = FakeRun::Caller::kClosed) : t(caller) {}

  // Where the message line stands, in the colour it is shown in.
  bool ShownAtMessageLine(std::string_view text) const {
    const std::string& out = t.terminal.written;
    std::size_t at = out.find(text);
    if (at == std::string::npos) return false;
    // The last escape sequence before the text has to be the cursor move itself: a colour set
    // between the two makes this false. The eight characters compared are ESC, the bracket and
    // 20;50H.
    std::size_t move = out.rfind("\x1b[", at);
    return move != std::string::npos && out.compare(move, 8, "\x1b[20;50H") == 0;
  }
  MonoNanos Elapsed() { return t.clock.Now() - start; }
  void DeleteAt(MonoNanos after, const std::string& name) {
    // Must be scheduled before LockFile is called, since the test gets control back only once the
    // lock is taken.
    t.clock.At(start + after, [this, name] { RemoveFile(dir.File(name)); });
  }

  LordDir dir;
  FakeRun t;
  // Read from t's clock, so it has to stay declared after t.
  MonoNanos start = t.clock.Now();
};

TEST_F(LockFileTest, AFreeFileIsLockedAtOnceAndSilently) {
  FileLock lock = LockFile(t.files, dir.File("Player.Dat"));
  EXPECT_EQ(t.terminal.written, "");
  EXPECT_EQ(Elapsed(), 0);
  EXPECT_EQ(dir.ReadFile("Player.DaX"), "K\r\n");
  EXPECT_TRUE(HangupDeferral::Active());
  UnlockFile(lock);
  // Player.Dat was not there before and has not been created either: locking needs only its name.
  EXPECT_TRUE(dir.FileNames().empty());
}

TEST_F(LockFileTest, AnEmptyFileOfTheLocksNameIsNoLock) {
  dir.WriteFile("LogNow.TXX", "");
  FileLock lock = LockFile(t.files, dir.File("LogNow.TXT"));
  EXPECT_EQ(t.terminal.written, "");
  EXPECT_EQ(Elapsed(), 0);
  EXPECT_EQ(dir.ReadFile("LogNow.TXX"), "K\r\n");
}

TEST_F(LockFileTest, WaitsUntilTheOtherNodeLetsGo) {
  t.door.SetCallerAnsi(true);
  dir.WriteFile("Player.DaX", "K\r\n");
  DeleteAt(5 * kSecond, "Player.DaX");
  FileLock lock = LockFile(t.files, dir.File("Player.Dat"));
  t.door.Flush();  // what the lock wait printed last is out by the next wait

  EXPECT_EQ(t.terminal.written.find("\x1b[0;31;40m"), 0u);  // red on black
  EXPECT_EQ(t.line.sent, "");                               // no line is open yet
  EXPECT_TRUE(ShownAtMessageLine(kWaiting));
  EXPECT_EQ(t.terminal.TimeOf(kWaiting), start);
  EXPECT_TRUE(ShownAtMessageLine(std::string(26, ' ')));
  EXPECT_EQ(t.terminal.written.find(kDenied), std::string::npos);
  // Waits of 18 ticks: the fifth ends before 5 s, the sixth after.
  EXPECT_GE(Elapsed(), 5 * kSecond);
  EXPECT_LE(Elapsed(), 6 * 18 * kTick);
  EXPECT_EQ(dir.ReadFile("Player.DaX"), "K\r\n");
}

TEST_F(LockFileTest, ALockInOtherLetterCaseIsHonoured) {
  dir.WriteFile("PLAYER.DAX", "K\r\n");
  DeleteAt(2 * kSecond, "PLAYER.DAX");
  FileLock lock = LockFile(t.files, dir.File("Player.Dat"));
  EXPECT_TRUE(ShownAtMessageLine(kWaiting));
  EXPECT_GE(Elapsed(), 2 * kSecond);
  // One name is left, spelled as LockName makes it and not as the other node wrote it.
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"Player.DaX"}));
}

TEST_F(LockFileTest, ALockThatStaysIsTakenOverAfterThirtyWaits) {
  FakeLog log;  // the take-over's line, caught
  dir.WriteFile("MAIL5.DAX", "held elsewhere\r\n");
  FileLock lock = LockFile(t.files, dir.File("MAIL5.DAT"));
  t.door.Flush();

  MonoNanos denied = t.terminal.TimeOf(kDenied) - start;
  MonoNanos regardless = t.terminal.TimeOf(kRegardless) - start;
  MonoNanos blanked = t.terminal.TimeOf(std::string(30, ' ')) - start;
  EXPECT_EQ(t.terminal.TimeOf(kWaiting), start);
  EXPECT_GT(denied, 30 * 17 * kTick);
  EXPECT_LE(denied, 30 * 18 * kTick);
  EXPECT_GT(regardless - denied, 53 * kTick);
  EXPECT_LE(regardless - denied, 54 * kTick);
  EXPECT_GT(blanked - regardless, 53 * kTick);
  EXPECT_LE(blanked - regardless, 54 * kTick);
  EXPECT_EQ(Elapsed(), blanked);
  for (const auto& text : {kWaiting, kDenied, kRegardless, std::string(30, ' ')})
    EXPECT_TRUE(ShownAtMessageLine(text)) << text;
  EXPECT_EQ(t.terminal.written.find(std::string(26, ' ') + "\x1b"), std::string::npos);
  // The lock file is now this node's as well.
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"MAIL5.DAX"}));
  EXPECT_EQ(dir.ReadFile("MAIL5.DAX"), "K\r\n");
  EXPECT_EQ(log.FaultLog().rfind(
                "Took over the lock file " + dir.File("MAIL5.DAX") + " after 30 waits", 0),
            0u)
      << log.FaultLog();
}

// A caller on the line, so a lost carrier ends the run.
class LockFileOnALineTest : public LockFileTest {
 protected:
  LockFileOnALineTest() : LockFileTest(FakeRun::Caller::kRemotePlain) {}
  // Runs LockFile until the run ends; true when it did end.
  bool LockEndsTheRun(const std::string& guarded) {
    try {
      FileLock lock = LockFile(t.files, guarded);
    } catch (const ProgramEnd&) {
      return true;
    }
    return false;
  }
};

TEST_F(LockFileOnALineTest, ACallerGoneAsTheLockComesFreeLeavesNoLockFile) {
  // The other node lets go just as the caller hangs up: the run ends while
  // it erases its waiting message, and no lock file may outlive it.
  dir.WriteFile("Player.DaX", "K\r\n");
  t.clock.At(start + 2 * kSecond + kTick / 2, [&] {
    RemoveFile(dir.File("Player.DaX"));
    t.line.carrierLost = true;
  });
  EXPECT_TRUE(LockEndsTheRun(dir.File("Player.Dat")));
  EXPECT_TRUE(dir.FileNames().empty());
  EXPECT_FALSE(HangupDeferral::Active());
}

TEST_F(LockFileOnALineTest, ACallerWhoLeavesWhileTheNodeWaitsEndsItAtOnce) {
  // During the first wait, a later one, and the pause after "Denied".
  for (MonoNanos leaveAfter : {kSecond / 2, 5 * kSecond + kSecond / 3, 31 * kSecond}) {
    // Thirty waits take about 29.7 s and the pause after the denial about 3 s, so 31 s falls into
    // that pause, and 5.33 s into the sixth wait.
    SCOPED_TRACE(leaveAfter);
    FakeRun caller(FakeRun::Caller::kRemotePlain);
    dir.WriteFile("LogNow.TXX", "K\r\n");
    const MonoNanos begin = caller.clock.Now();
    caller.clock.At(begin + leaveAfter, [&] { caller.line.carrierLost = true; });
    EXPECT_THROW(FileLock lock = LockFile(caller.files, dir.File("LogNow.TXT")), ProgramEnd);
    // Exact equality: the pause breaks off at the moment of the loss, not at the end of its ticks.
    EXPECT_EQ(caller.clock.Now() - begin, leaveAfter);
    // The other node's lock is neither taken over nor released.
    EXPECT_EQ(dir.ReadFile("LogNow.TXX"), "K\r\n");
    EXPECT_EQ(caller.terminal.written.find(kRegardless), std::string::npos);
  }
}

TEST_F(LockFileOnALineTest, KeysTypedDuringTheWaitStayForThePrompt) {
  dir.WriteFile("MAIL1.DAX", "K\r\n");
  DeleteAt(3 * kSecond, "MAIL1.DAX");
  t.clock.At(start + kSecond, [&] { t.line.incoming.push_back('y'); });
  FileLock lock = LockFile(t.files, dir.File("MAIL1.DAT"));
  // The key arrives after 1 s and must neither cut the wait short nor be swallowed by it.
  EXPECT_GE(Elapsed(), 3 * kSecond);
  EXPECT_EQ(t.door.ReadKey(), "y");
}

TEST_F(LockFileTest, AVanishedLockIsNotedAndTheRunGoesOn) {
  InDirectory here(dir.Dir());
  FileLock lock = LockFile(t.files, "LogNow.TXT");
  RemoveFile("LogNow.TXX");  // the other holder of a taken-over lock let go first
  UnlockFile(lock);
  std::string log = dir.ReadFile("DEBUG.MUL");
  // Tests for the prefix only; what follows the date is left open.
  EXPECT_EQ(log.rfind("Lock file LogNow.TXX was already gone at unlock Date >12-24-2001 ", 0), 0u)
      << log;
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  // A second try to delete the file would find it missing again and add another log line.
  UnlockFile(lock);  // released once only
  EXPECT_EQ(dir.ReadFile("DEBUG.MUL"), log);
}

TEST_F(LockFileTest, ALockIsReleasedWhenTheRunUnwinds) {
  try {
    FileLock lock = LockFile(t.files, dir.File("YULDEN.DTE"));
    EXPECT_TRUE(dir.Exists("YULDEN.DTX"));
    throw std::runtime_error("fault");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(dir.FileNames().empty());
  EXPECT_FALSE(HangupDeferral::Active());

  // The moved-from lock is destroyed when the lambda returns; it must not delete the file that the
  // new lock now owns.
  FileLock moved = [&] {
    FileLock first = LockFile(t.files, dir.File("YULDEN.DTE"));
    return FileLock(std::move(first));
  }();
  EXPECT_TRUE(dir.Exists("YULDEN.DTX"));
  UnlockFile(moved);
  EXPECT_TRUE(dir.FileNames().empty());
}

TEST_F(LockFileTest, FreeLocksAreTakenTogetherAndTheirFilesFoundWithThem) {
  dir.WriteFile("MAIL1.DAT", "`G1\r\n");
  LockedFiles held = LockFiles(
      t.files, dir.Dir(), {dir.File("LogNow.TXT"), dir.File("Mail1.DAT"), dir.File("MAIL2.DAT")});
  EXPECT_EQ(t.terminal.written, "");
  EXPECT_EQ(Elapsed(), 0);
  ASSERT_EQ(held.locks.size(), 3u);
  for (const char* lock : {"LogNow.TXX", "Mail1.DAX", "MAIL2.DAX"})
    EXPECT_EQ(dir.ReadFile(lock), "K\r\n") << lock;
  for (const char* file : {"LogNow.TXT", "Mail1.DAT", "MAIL2.DAT"})
    EXPECT_TRUE(held.look.Covers(dir.File(file))) << file;
  EXPECT_EQ(held.look.Spelling(dir.File("Mail1.DAT")),
            std::optional<std::string>(dir.File("MAIL1.DAT")));
  EXPECT_FALSE(held.look.Spelling(dir.File("LogNow.TXT")));
  for (FileLock& lock : held.locks) UnlockFile(lock);
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"MAIL1.DAT"}));
}

// The first lock that is not free (held by another node, or by this run
// already) and every one after it are taken in turn as LockFile takes them;
// the look says nothing of their files.
TEST_F(LockFileTest, FromTheFirstLockThatIsNotFreeOnEachIsTakenInTurn) {
  t.door.SetCallerAnsi(true);
  for (const bool heldHere : {false, true}) {
    SCOPED_TRACE(heldHere ? "held by this run" : "held by another node");
    std::optional<FileLock> own;
    if (heldHere) {
      own.emplace(LockFile(t.files, dir.File("MAIL2.DAT")));
    } else {
      dir.WriteFile("mail2.dax", "K\r\n");
      DeleteAt(Elapsed() + 2 * kSecond, "mail2.dax");
    }
    const MonoNanos from = Elapsed();
    LockedFiles held = LockFiles(
        t.files, dir.Dir(), {dir.File("LogNow.TXT"), dir.File("MAIL2.DAT"), dir.File("MAIL3.DAT")});
    EXPECT_EQ(Elapsed() - from >= 2 * kSecond, !heldHere);
    ASSERT_EQ(held.locks.size(), 3u);
    EXPECT_TRUE(held.look.Covers(dir.File("LogNow.TXT")));
    EXPECT_FALSE(held.look.Covers(dir.File("MAIL2.DAT")));
    EXPECT_FALSE(held.look.Covers(dir.File("MAIL3.DAT")));
    EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"LogNow.TXX", "MAIL2.DAX", "MAIL3.DAX"}));
    for (FileLock& lock : held.locks) UnlockFile(lock);
    // A lock held twice goes with its last release.
    EXPECT_EQ(dir.FileNames(),
              heldHere ? std::set<std::string>{"MAIL2.DAX"} : std::set<std::string>{});
  }
  EXPECT_TRUE(ShownAtMessageLine(kWaiting));
}

}  // namespace
}  // namespace yulden
