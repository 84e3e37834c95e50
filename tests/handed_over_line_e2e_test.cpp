// The caller's line as the BBS hands it over is an open file that the BBS
// shares: whatever becomes of the run (an end, a kill), the BBS finds its
// mode as it was. And a serial device whose caller stops reading never keeps
// the run from ending at the hang-up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/child_start.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_pair.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using child_start::CloseFd;
using child_start::Fail;
using child_start::Pointers;

const std::string kPrompt = "Press a key, Bob";
const std::string kMore = "<MORE>";
const std::string kFarewell = "Escorting you back to Other Places on Test BBS";

// Bob has had today's visit: the refusal, its prompt, the closing scene.
void PrepareRepeatVisit(const LordDir& dir, DropFile drop) {
  dir.WriteDropFile(1, drop);
  dir.WritePlayers({"Bob", "Alice"});
  dir.WriteDayStamp(0, TodayDayNumber());
}

// The program on node 1, started as a BBS starts it: `handed` maps the
// numbers the program gets to the test's descriptors, which the test keeps,
// as the BBS keeps its own; 0, 1 and 2 are /dev/null when not handed.
class Child {
 public:
  Child(const LordDir& dir, const std::vector<std::pair<int, int>>& handed) {
    signal(SIGPIPE, SIG_IGN);
    const std::string program = dir.File("yulden");
    std::filesystem::copy_file(YULDEN_BIN, program,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::vector<std::string> argTexts = {program, "1"};
    std::vector<std::string> envTexts = {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C",
                                         "HOME=" + dir.Path(), "YULDEN_BBS_NAME=Test BBS"};
    std::vector<char*> argv = Pointers(argTexts);
    std::vector<char*> envp = Pointers(envTexts);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) Fail("/dev/null");
    const std::string cwd = dir.Path();
    const long maxFd = std::min(sysconf(_SC_OPEN_MAX), 4096L);
    pid_ = fork();
    if (pid_ < 0) Fail("fork");
    if (pid_ == 0) {
      // Async-signal-safe calls only, up to exec. Every source is lifted
      // clear of the targets first.
      int sources[8];
      const std::size_t count = std::min<std::size_t>(handed.size(), 8);
      for (std::size_t i = 0; i < count; ++i) {
        sources[i] = fcntl(handed[i].second, F_DUPFD_CLOEXEC, 200);
        if (sources[i] < 0) _exit(126);
      }
      for (int fd = 0; fd <= 2; ++fd) {
        if (dup2(null, fd) < 0) _exit(126);
      }
      bool keep[256] = {};
      for (std::size_t i = 0; i < count; ++i) {
        if (dup2(sources[i], handed[i].first) < 0) _exit(126);
        keep[handed[i].first] = true;
      }
      for (int fd = 3; fd < maxFd; ++fd) {
        if (fd >= 256 || !keep[fd]) close(fd);
      }
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(SIGPIPE, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(null);
  }
  ~Child() {
    if (!ended_) {
      kill(pid_, SIGKILL);
      Reap(true);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Ended() {
    Reap(false);
    return ended_;
  }
  void Kill(int signal) { kill(pid_, signal); }
  // The exit code (128 + the signal's number for a run a signal ended), or
  // -1 when the run had not ended within the timeout.
  int Wait(Timeout timeout, const std::function<void()>& meanwhile = [] {}) {
    const auto deadline = Clock::now() + timeout;
    while (!Ended() && Clock::now() < deadline) {
      meanwhile();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended_ ? exitCode_ : -1;
  }

 private:
  void Reap(bool block) {
    if (ended_) return;
    int status = 0;
    pid_t r;
    do {
      r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_) return;
    ended_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  pid_t pid_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
};

// Takes in what the caller receives on `fd` until its screen shows `text`,
// calling `meanwhile` after every look; false on timeout.
bool ReadUntil(int fd, VtermScreen& screen, const std::string& text,
               const std::function<void()>& meanwhile = [] {}, Timeout timeout = kGenerous) {
  const auto deadline = Clock::now() + timeout;
  char buf[4096];
  while (!screen.Contains(text)) {
    if (Clock::now() >= deadline) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) screen.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    meanwhile();
  }
  return true;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "the caller's keys did not go";
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

TEST(HandedOverLine, TheBbsFindsItsOpenFileInBlockingModeAfterAnEndAndAfterAKill) {
  enum class Kind { kSocket, kTerminal, kPipePair };
  struct Case {
    const char* name;
    Kind kind;
    int port;  // the descriptor named by the drop file
  } cases[] = {
      {"a socket on descriptor 5", Kind::kSocket, 5},
      {"a terminal on descriptor 5", Kind::kTerminal, 5},
      {"a pipe pair on standard input and output", Kind::kPipePair, 0},
  };
  for (const Case& c : cases) {
    for (bool killed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (killed ? ", killed mid-visit" : ", to its end"));
      // The BBS's side: the open files it hands over (and keeps), and the
      // caller's ends.
      std::vector<int> shared;
      std::vector<std::pair<int, int>> handed;
      int fromProgram = -1, toProgram = -1;
      std::unique_ptr<PtyPair> pty;
      switch (c.kind) {
        case Kind::kSocket: {
          int sv[2];
          ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
          fromProgram = toProgram = sv[0];
          shared = {sv[1]};
          handed = {{5, sv[1]}};
          break;
        }
        case Kind::kTerminal:
          pty = std::make_unique<PtyPair>();
          fromProgram = toProgram = pty->master;
          shared = {pty->slave};
          handed = {{5, pty->slave}};
          break;
        case Kind::kPipePair: {
          int in[2], out[2];
          ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
          ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
          toProgram = in[1];
          fromProgram = out[0];
          shared = {in[0], out[1]};
          handed = {{0, in[0]}, {1, out[1]}};
          break;
        }
      }
      for (int fd : shared) ASSERT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      bool everNonBlocking = false;
      const auto look = [&] {
        for (int fd : shared) everNonBlocking |= (fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
      };

      LordDir dir;
      DropFile drop;
      drop.commPort = std::to_string(c.port);
      PrepareRepeatVisit(dir, drop);
      VtermScreen screen;
      {
        Child run(dir, handed);
        EXPECT_TRUE(ReadUntil(fromProgram, screen, kPrompt, look)) << screen.Dump();
        if (killed) {
          run.Kill(SIGKILL);
          EXPECT_EQ(run.Wait(kGenerous, look), 128 + SIGKILL);
        } else {
          SendAll(toProgram, "x");
          EXPECT_TRUE(ReadUntil(fromProgram, screen, kMore, look)) << screen.Dump();
          SendAll(toProgram, "x");
          EXPECT_TRUE(ReadUntil(fromProgram, screen, kFarewell, look)) << screen.Dump();
          EXPECT_EQ(run.Wait(kGenerous, look), 0);
        }
      }
      look();
      EXPECT_FALSE(everNonBlocking);
      for (int fd : shared) EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      if (c.kind != Kind::kTerminal) {
        for (int fd : shared) close(fd);
        close(fromProgram);
        if (toProgram != fromProgram) close(toProgram);
      }
    }
  }
}

// A pseudo-terminal stands in for a serial device that the program opens
// itself. The caller stops reading: everything the line can hold is queued
// before the program's next output (the test writes it through its own copy
// of the device), so that output backs up. Then the caller hangs up.
TEST(HandedOverLine, ASerialDeviceWhoseCallerStopsReadingLetsTheRunEndAtTheHangUp) {
  struct Case {
    const char* name;
    std::string stopAt;  // the screen after which the caller stops reading
  } cases[] = {
      {"mid-visit", kPrompt},
      {"at the end", kMore},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPair pty;
    LordDir dir;
    DropFile drop;
    drop.commMethod = "INTERNAL";
    drop.commPort = ptsname(pty.master);
    PrepareRepeatVisit(dir, drop);
    VtermScreen screen;
    Child run(dir, {});
    ASSERT_TRUE(ReadUntil(pty.master, screen, kPrompt)) << screen.Dump();
    if (c.stopAt == kMore) {
      SendAll(pty.master, "x");
      ASSERT_TRUE(ReadUntil(pty.master, screen, kMore)) << screen.Dump();
    }
    // The test's copy of the device is an open file of its own: its mode is
    // not the program's.
    fcntl(pty.slave, F_SETFL, fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
    const std::string filler(256, '.');
    std::size_t queued = 0;
    for (ssize_t n; (n = write(pty.slave, filler.data(), filler.size())) > 0;)
      queued += static_cast<std::size_t>(n);
    ASSERT_GT(queued, 0u);
    SendAll(pty.master, "x");
    // The output that the key brings cannot go: the run waits for the line.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(run.Ended());
    pty.CloseMaster();
    // A hang guard, no measure of speed.
    EXPECT_EQ(run.Wait(Timeout{5000}), 0);
    EXPECT_FALSE(dir.Exists("DEBUG.MUL")) << dir.ReadFile("DEBUG.MUL");
  }
}

}  // namespace
}  // namespace yulden::e2e
