#include "hostfiles/run_slots.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hostfiles/file_lock.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

const std::string kWaiting = "Waiting for file access... ";

// Another run of the program in a process of its own: it takes the locks
// of `guarded` and then is killed holding them, or stays until `Stop`.
class OtherRun {
 public:
  OtherRun(const LordDir& dir, std::vector<std::string> guarded, bool killed) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(stay_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      FakeRun t;
      std::vector<FileLock> locks;
      for (const std::string& name : guarded) locks.push_back(LockFile(t.files, dir.File(name)));
      if (killed) raise(SIGKILL);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      char c;
      while (read(stay_[0], &c, 1) < 0) {
      }
      _exit(0);  // the locks stay behind as a killed run's would, but its part is held to the end
    }
    close(ready[1]);
    char c;
    if (killed) {
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    } else if (read(ready[0], &c, 1) != 1) {
      ADD_FAILURE() << "the other run did not take its locks";
    }
    close(ready[0]);
  }
  ~OtherRun() { Stop(); }
  void Stop() {
    if (pid_ < 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stay_[2] = {-1, -1};
};

TEST(RunSlots, AKilledRunsLockFilesGoAtOnceWithALineEach) {
  LordDir dir;
  InDirectory here(dir.Dir());
  { OtherRun killed(dir, {"YULDEN.DTE", "LogNow.TXT"}, true); }
  ASSERT_TRUE(dir.Exists("YULDEN.DTX"));
  ASSERT_TRUE(dir.Exists("LogNow.TXX"));

  FakeRun t;
  const MonoNanos start = t.clock.Now();
  FileLock lock = LockFile(t.files, dir.File("YULDEN.DTE"));
  EXPECT_EQ(t.clock.Now(), start);  // no wait
  EXPECT_EQ(t.terminal.written.find(kWaiting), std::string::npos);
  // Its other lock went with the first one found.
  EXPECT_FALSE(dir.Exists("LogNow.TXX"));
  UnlockFile(lock);
  const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
  ASSERT_EQ(log.size(), 2u) << dir.ReadFile("DEBUG.MUL");
  for (const std::string& line : log)
    EXPECT_NE(line.find(" left by a run that is gone Date >"), std::string::npos) << line;
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"DEBUG.MUL"}));
}

TEST(RunSlots, ALivingRunsLockAndAnyOtherLockFileAreWaitedFor) {
  LordDir dir;
  InDirectory here(dir.Dir());
  OtherRun living(dir, {"MAIL3.DAT"}, false);
  dir.WriteFile("Player.DaX", "K\r\n");  // LORD's own

  for (const char* guarded : {"MAIL3.DAT", "Player.Dat"}) {
    SCOPED_TRACE(guarded);
    FakeRun t;
    const MonoNanos start = t.clock.Now();
    FileLock lock = LockFile(t.files, dir.File(guarded));
    EXPECT_GE(t.clock.Now() - start, 30 * kSecond);
    EXPECT_NE(t.terminal.written.find("Locking regardless...carry on "), std::string::npos);
    UnlockFile(lock);
  }
  const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
  ASSERT_EQ(log.size(), 2u) << dir.ReadFile("DEBUG.MUL");
  EXPECT_NE(log[0].find("Took over the lock file " + dir.File("MAIL3.DAX") + " after 30 waits"),
            std::string::npos)
      << log[0];
}

TEST(RunSlots, ARunGoneWhileWaitedForIsSeenAtTheNextWait) {
  LordDir dir;
  InDirectory here(dir.Dir());
  OtherRun living(dir, {"LogNow.TXT"}, false);
  FakeRun t;
  const MonoNanos start = t.clock.Now();
  // It dies holding the lock, five seconds into the wait.
  t.clock.At(start + 5 * kSecond, [&] { living.Stop(); });
  FileLock lock = LockFile(t.files, dir.File("LogNow.TXT"));
  EXPECT_LE(t.clock.Now() - start, 7 * kSecond);
  EXPECT_NE(t.terminal.written.find(kWaiting), std::string::npos);
  UnlockFile(lock);
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"DEBUG.MUL"}));
}

}  // namespace
}  // namespace yulden
