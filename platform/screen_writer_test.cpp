#include "platform/screen_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake_clock.h"
#include "platform/fd_io.h"
#include "platform/own_descriptors.h"
#include "platform/signals.h"
#include "tests/support/pty_pair.h"

namespace yulden {
namespace {

constexpr MonoNanos kMs = kSecond / 1000;

std::string ReadAvailable(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  return got;
}

// A pipe as the local screen, as small as a pipe gets (one page), that the
// test reads when it likes; its reading end never waits.
struct PipeScreen {
  int read = -1, write = -1;
  PipeScreen() {
    int p[2];
    if (pipe(p) != 0) return;
    read = p[0];
    write = p[1];
    fcntl(write, F_SETPIPE_SZ, 4096);
    fcntl(read, F_SETFL, O_NONBLOCK);
  }
  ~PipeScreen() {
    close(read);
    close(write);
  }
};

TEST(ScreenWriter, AScreenThatTakesNothingIsDroppedFromAndItsModeIsNeverChanged) {
  FakeClock clock;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[1], F_SETPIPE_SZ, 4096);
  const int flags = fcntl(p[1], F_GETFL);
  ASSERT_EQ(flags & O_NONBLOCK, 0);
  int own = -1;
  {
    ScreenWriter screen(p[1], clock);
    own = screen.Descriptor();
    EXPECT_NE(own, p[1]);  // a descriptor of its own, never a caller's line
    EXPECT_TRUE(IsOwnDescriptor(own));
    EXPECT_FALSE(screen.Write(std::string(10000, '.')));  // fills the pipe, drops the rest
    EXPECT_EQ(fcntl(p[1], F_GETFL), flags);
    const MonoNanos dropped = clock.Now();
    EXPECT_FALSE(screen.Write("lost"));
    EXPECT_EQ(clock.Now(), dropped);  // tried once, not waited for
    fcntl(p[0], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(ReadAvailable(p[0]), std::string(4096, '.'));
    EXPECT_TRUE(screen.Write("seen"));
    EXPECT_EQ(ReadAvailable(p[0]), "seen");
    EXPECT_EQ(fcntl(p[1], F_GETFL), flags);
  }
  EXPECT_EQ(fcntl(p[1], F_GETFL), flags);
  EXPECT_FALSE(IsOwnDescriptor(own));
  close(p[0]);
  close(p[1]);
}

TEST(ScreenWriter, WaitsForAScreenThatTakesNothingUpToItsLimits) {
  // Each read empties the one-page pipe, so that it takes a page again.
  struct Case {
    const char* what;
    std::vector<int> readsAtMs;
    std::size_t bytes;
    int signalAtMs;  // -1: none
    int endsAtMs;
    bool everything;
  } cases[] = {
      {"nobody reads: 200 ms without progress", {}, 10000, -1, 200, false},
      {"a read just before 200 ms gives it 200 ms more", {199}, 100000, -1, 399, false},
      {"reads every 150 ms: 1 s in all",
       {150, 300, 450, 600, 750, 900, 1050, 1200, 1350, 1500},
       1000000,
       -1,
       1000,
       false},
      {"a screen that takes it all in time", {100, 250}, 3 * 4096, -1, 250, true},
      {"a signal that asks the run to end: at once", {}, 10000, 50, 50, false},
      {"a signal while the screen takes bytes", {100}, 100000, 150, 150, false},
  };
  InstallSignalHandlers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearHangupForTest();
    FakeClock clock;
    PipeScreen pipe;
    const MonoNanos start = clock.Now();
    std::size_t shown = 0;
    for (int ms : c.readsAtMs)
      clock.At(start + ms * kMs, [&] { shown += ReadAvailable(pipe.read).size(); });
    if (c.signalAtMs >= 0) clock.At(start + c.signalAtMs * kMs, [] { raise(SIGTERM); });
    ScreenWriter screen(pipe.write, clock);
    EXPECT_EQ(screen.Write(std::string(c.bytes, '.')), c.everything);
    EXPECT_EQ((clock.Now() - start) / kMs, c.endsAtMs);
    shown += ReadAvailable(pipe.read).size();
    EXPECT_EQ(shown == c.bytes, c.everything);
  }
  ClearHangupForTest();
}

// The real clock, but for a signal that another thread takes just before the
// first wait for the screen begins: the wait then finds the signal pipe
// awake, whatever the machine's load.
class SignalBeforeTheWait : public Clock {
 public:
  MonoNanos Now() override { return SystemClock().Now(); }
  bool WaitReadable(std::span<const int> fds, MonoNanos deadline) override {
    return SystemClock().WaitReadable(fds, deadline);
  }
  bool WaitWritable(int fd, MonoNanos deadline) override {
    if (!sent) {
      std::thread([] { raise(SIGTERM); }).join();
      sent = true;
    }
    return SystemClock().WaitWritable(fd, deadline);
  }
  LocalDateTime LocalNow() override { return SystemClock().LocalNow(); }
  bool sent = false;
};

TEST(ScreenWriter, ASignalDuringTheWaitIsLeftForTheRunsNextWait) {
  // The real clock's wait that finds the signal pipe awake empties it; the
  // run looks at the hang-up only at its next safe point, and a wait before
  // that must end at once too. The signal is another thread's, so that the
  // wait is not cut short by it but woken through the pipe, as when the
  // signal comes just before the wait.
  InstallSignalHandlers();
  ClearHangupForTest();
  PipeScreen pipe;
  ASSERT_EQ(fcntl(pipe.write, F_GETPIPE_SZ), 4096);
  const std::string fill(4096, '.');
  ASSERT_EQ(write(pipe.write, fill.data(), fill.size()), 4096);
  SignalBeforeTheWait clock;
  ScreenWriter screen(pipe.write, clock);
  EXPECT_FALSE(screen.Write("x"));
  EXPECT_TRUE(clock.sent);
  EXPECT_TRUE(HangupRequested());
  pollfd wake{SignalWakeFd(), POLLIN, 0};
  EXPECT_EQ(poll(&wake, 1, 0), 1);
  ClearHangupForTest();
}

TEST(ScreenWriter, AScreenThatCannotBeOpenedAgainIsWrittenAsItIsWithoutWaiting) {
  // A pseudo-terminal's master is one: opened again it would be a new one.
  FakeClock clock;
  PtyPair pty;
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &raw), 0);
  const int flags = fcntl(pty.master, F_GETFL);
  ASSERT_EQ(flags & O_NONBLOCK, 0);
  ScreenWriter screen(pty.master, clock);
  EXPECT_EQ(screen.Descriptor(), pty.master);
  EXPECT_TRUE(screen.Write("seen"));
  char buf[8];
  ASSERT_EQ(read(pty.slave, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "seen");
  // Nobody reads: what it cannot take is dropped, and its mode stays.
  EXPECT_FALSE(screen.Write(std::string(200000, '.')));
  EXPECT_EQ(fcntl(pty.master, F_GETFL), flags);
}

TEST(ScreenWriter, ARegularFileKeepsTheOffsetItShares) {
  FakeClock clock;
  char path[] = "/tmp/screen_writer_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "a", 1), 1);
  {
    ScreenWriter screen(fd, clock);
    EXPECT_EQ(screen.Descriptor(), fd);
    EXPECT_TRUE(screen.Write("b"));
  }
  ASSERT_EQ(write(fd, "c", 1), 1);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(ReadAvailable(fd), "abc");
  close(fd);
  unlink(path);
}

}  // namespace
}  // namespace yulden
