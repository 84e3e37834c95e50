/*
 * Runs the descriptor writers against real files and pipes, checking the bytes that land, the
 * error codes returned and the descriptor's mode afterwards.
 */
#include "platform/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

TEST(WriteAllToFile, AtAnOffsetLeavesTheRestOfTheFile) {
  e2e::LordDir dir;
  dir.WriteFile("YULDEN.DTE", "abcdefgh");
  int fd = open(dir.File("YULDEN.DTE").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WriteAllToFile(fd, "XY", 3), 0);
  EXPECT_EQ(WriteAllToFile(fd, "Z", 10), 0);  // past the end: a gap of zeros
  EXPECT_EQ(WriteAllToFile(fd, "!"), 0);      // the file position was never moved
  close(fd);
  // The length is given because the text holds zeros: 8 bytes, a gap at 8 and 9, Z at 10, so 11.
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string("!bcXYfgh\0\0Z", 11));
}

TEST(WriteAllToFile, ReportsTheErrorOfAWriteThatFails) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  // Without this, SIGPIPE from a pipe with no reader would end the test process before EPIPE could
  // be seen.
  signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(WriteAllToFile(p[1], "nobody reads"), EPIPE);
  close(p[1]);
  EXPECT_EQ(WriteAllToFile(p[1], "closed"), EBADF);
  EXPECT_EQ(WriteAllToFile(p[1], ""), 0);  // nothing to write is no fault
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
  // The loop's last call set errno, so it is checked before another call can change it.
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_GT(taken, 0u);
  EXPECT_LE(taken, 4096u);
  EXPECT_EQ(fcntl(p[1], F_GETFL), flags);
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace yulden
