/*
 * Tells by descriptor 0's access mode whether output goes to 1; a failed fcntl keeps 0.
 */
#include "platform/line.h"

#include <fcntl.h>
#include <unistd.h>

namespace yulden {

int HandedOverOutputFd(int fd) {
  if (fd != STDIN_FILENO) return fd;
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_RDONLY ? STDOUT_FILENO : fd;
}

}  // namespace yulden
