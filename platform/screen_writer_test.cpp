#include "platform/screen_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/own_descriptors.h"
#include "tests/support/pty_pair.h"

namespace yulden {
namespace {

std::string ReadAvailable(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  return got;
}

TEST(ScreenWriter, AScreenThatTakesNothingIsDroppedFromAndItsModeIsNeverChanged) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  fcntl(p[1], F_SETPIPE_SZ, 4096);
  const int flags = fcntl(p[1], F_GETFL);
  ASSERT_EQ(flags & O_NONBLOCK, 0);
  int own = -1;
  {
    ScreenWriter screen(p[1]);
    own = screen.Descriptor();
    EXPECT_NE(own, p[1]);  // a descriptor of its own, never a caller's line
    EXPECT_TRUE(IsOwnDescriptor(own));
    EXPECT_FALSE(screen.Write(std::string(10000, '.')));  // fills the pipe, drops the rest
    EXPECT_EQ(fcntl(p[1], F_GETFL), flags);
    EXPECT_FALSE(screen.Write("lost"));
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

TEST(ScreenWriter, AScreenThatCannotBeOpenedAgainIsWrittenAsItIsWithoutWaiting) {
  // A pseudo-terminal's master is one: opened again it would be a new one.
  PtyPair pty;
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &raw), 0);
  const int flags = fcntl(pty.master, F_GETFL);
  ASSERT_EQ(flags & O_NONBLOCK, 0);
  ScreenWriter screen(pty.master);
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
  char path[] = "/tmp/screen_writer_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "a", 1), 1);
  {
    ScreenWriter screen(fd);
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
