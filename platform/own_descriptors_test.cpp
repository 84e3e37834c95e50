/*
 * Runs OpenOwnDescriptor over a table of descriptors that can and cannot be opened again, then
 * checks the new one's number, file, mode and registration, and that the given one is left alone.
 */
#include "platform/own_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/file_identity.h"
#include "tests/support/pty_pair.h"

namespace yulden {
namespace {

TEST(OpenOwnDescriptor, AFileOfItsOwnInNonBlockingModeOrNone) {
  PtyPair pty;
  int p[2], sv[2];
  // Both ends stay open through the loop: opening a pipe for writing without waiting fails when
  // nobody has it open for reading.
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
    // Status flags belong to the open file description, so a mere dup would have made the given
    // descriptor non-blocking too.
    EXPECT_EQ(fcntl(c.fd, F_GETFL), flags);  // the given one's mode is its own
    CloseOwnDescriptor(own);
    EXPECT_FALSE(IsOwnDescriptor(own));
    EXPECT_EQ(fcntl(c.fd, F_GETFL), flags);
  }
  for (int fd : {p[0], p[1], sv[0], sv[1]}) close(fd);
}

}  // namespace
}  // namespace yulden
