#include "platform/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include "tests/support/lord_dir.h"
#include "tests/support/pty_pair.h"

namespace yulden {
namespace {

TEST(WriteAll, AFullNonBlockingPipeTakesEverythingInPieces) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[1], F_SETFL, fcntl(p[1], F_GETFL) | O_NONBLOCK);
  std::string data;
  for (int i = 0; i < 1 << 20; ++i) data.push_back(static_cast<char>('a' + i % 26));
  std::string got;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  });
  EXPECT_EQ(WriteAll(p[1], data), 0);
  close(p[1]);
  reader.join();
  close(p[0]);
  EXPECT_TRUE(got == data) << got.size();
}

TEST(WriteAll, AtAnOffsetLeavesTheRestOfTheFile) {
  e2e::LordDir dir;
  dir.WriteFile("YULDEN.DTE", "abcdefgh");
  int fd = open(dir.File("YULDEN.DTE").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WriteAll(fd, "XY", 3), 0);
  EXPECT_EQ(WriteAll(fd, "Z", 10), 0);  // past the end: a gap of zeros
  EXPECT_EQ(WriteAll(fd, "!"), 0);      // the file position was never moved
  close(fd);
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string("!bcXYfgh\0\0Z", 11));
}

TEST(WriteAll, ReportsTheErrorOfAWriteThatFails) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteAll(p[1], "nobody reads"), EPIPE);
  close(p[1]);
  EXPECT_EQ(WriteAll(p[1], "closed"), EBADF);
  EXPECT_EQ(WriteAll(p[1], ""), 0);  // nothing to write is no fault
}

TEST(WriteWithoutWaiting, ABlockingPipeThatIsFullTakesNothingAndKeepsItsMode) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[1], F_SETPIPE_SZ, 4096);
  const int flags = fcntl(p[1], F_GETFL);
  ASSERT_EQ(flags & O_NONBLOCK, 0);
  std::size_t taken = 0;
  for (ssize_t n; (n = WriteWithoutWaiting(p[1], std::string(1000, 'x'))) > 0;) {
    EXPECT_LE(static_cast<std::size_t>(n), kReadyPiece);
    taken += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_GT(taken, 0u);
  EXPECT_LE(taken, 4096u);
  EXPECT_EQ(fcntl(p[1], F_GETFL), flags);
  close(p[0]);
  close(p[1]);
}

TEST(OpenOwnDescriptor, AFileOfItsOwnInNonBlockingModeOrNone) {
  PtyPair pty;
  int p[2], sv[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  struct Case {
    const char* name;
    int fd;
    int access;
    bool opens;
  } cases[] = {
      {"a terminal", pty.slave, O_RDWR, true},
      {"a pipe's read end", p[0], O_RDONLY, true},
      {"a pipe's write end", p[1], O_WRONLY, true},
      {"a pseudo-terminal's master", pty.master, O_RDWR, false},
      {"a socket", sv[0], O_RDWR, false},
      {"no descriptor", -1, O_RDWR, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int flags = c.fd >= 0 ? fcntl(c.fd, F_GETFL) : -1;
    const int own = OpenOwnDescriptor(c.fd, c.access);
    if (!c.opens) {
      EXPECT_EQ(own, -1);
      continue;
    }
    ASSERT_GE(own, kFirstOwnDescriptor);
    EXPECT_TRUE(IsOwnDescriptor(own));
    EXPECT_EQ(IdentityOf(own), IdentityOf(c.fd));
    const int ownFlags = fcntl(own, F_GETFL);
    EXPECT_NE(ownFlags & O_NONBLOCK, 0);
    EXPECT_EQ(ownFlags & O_ACCMODE, c.access);
    EXPECT_NE(fcntl(own, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(c.fd, F_GETFL), flags);  // the given one's mode is its own
    CloseOwnDescriptor(own);
    EXPECT_FALSE(IsOwnDescriptor(own));
    EXPECT_EQ(fcntl(c.fd, F_GETFL), flags);
  }
  for (int fd : {p[0], p[1], sv[0], sv[1]}) close(fd);
}

termios Cooked() {
  termios t{};
  t.c_iflag = ICRNL | IXON | IXOFF | BRKINT | ISTRIP;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
  t.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS | CLOCAL;
  cfsetispeed(&t, B2400);
  cfsetospeed(&t, B2400);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 5;
  return t;
}

TEST(RawTermios, AHandedOverLineKeepsItsSpeedAndHandshake) {
  RawMode mode;
  mode.flowControl = 3;
  termios raw = RawTermios(Cooked(), mode);
  EXPECT_EQ(raw.c_lflag, 0u);
  EXPECT_EQ(raw.c_iflag, static_cast<tcflag_t>(IXON));  // the caller's XOFF holds the output
  EXPECT_EQ(raw.c_oflag, static_cast<tcflag_t>(ONLCR));  // no output processing at all
  EXPECT_EQ(raw.c_cflag & ~CBAUD, static_cast<tcflag_t>(CS8 | CREAD | CSTOPB | CRTSCTS | CLOCAL));
  EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B2400));
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

TEST(RawTermios, ADeviceOfOurOwnGetsSpeed8N1AndTheFlowControlAsked) {
  struct Case {
    std::int32_t speed;
    int flowControl;
    speed_t code;
    tcflag_t iflag;
    tcflag_t cflag;
  } cases[] = {
      {38400, 3, B38400, IXON | IXOFF, CS8 | CREAD | CRTSCTS | CLOCAL},
      {115200, 2, B115200, 0, CS8 | CREAD | CRTSCTS | CLOCAL},
      {9600, 1, B9600, IXON | IXOFF, CS8 | CREAD | CLOCAL},
      {300, 0, B300, 0, CS8 | CREAD | CLOCAL},
      {14400, 0, B2400, 0, CS8 | CREAD | CLOCAL},  // no such speed: as found
  };
  for (const Case& c : cases) {
    RawMode mode;
    mode.lineSpeed = c.speed;
    mode.flowControl = c.flowControl;
    termios raw = RawTermios(Cooked(), mode);
    EXPECT_EQ(cfgetospeed(&raw), c.code) << c.speed;
    EXPECT_EQ(cfgetispeed(&raw), c.code) << c.speed;
    EXPECT_EQ(raw.c_iflag, c.iflag) << c.speed;
    EXPECT_EQ(raw.c_cflag & ~CBAUD, c.cflag) << c.speed;
  }
}

TEST(RawTermios, AKeyboardKeepsTheScreensOutput) {
  RawMode mode;
  mode.rawOutput = false;
  termios raw = RawTermios(Cooked(), mode);
  EXPECT_EQ(raw.c_oflag, static_cast<tcflag_t>(OPOST | ONLCR));
  EXPECT_EQ(raw.c_iflag, 0u);  // Ctrl-S and Ctrl-Q are keys
  EXPECT_EQ(raw.c_lflag, 0u);
}

}  // namespace
}  // namespace yulden
