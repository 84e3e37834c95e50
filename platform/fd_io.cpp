#include "platform/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace yulden {

ssize_t WriteWhenReady(int fd, std::string_view data) {
  pollfd p{fd, POLLOUT, 0};
  const int ready = ::poll(&p, 1, 0);
  if (ready < 0) return -1;  // EINTR: the caller tries again
  if (ready == 0) {
    errno = EAGAIN;
    return -1;
  }
  if ((p.revents & POLLNVAL) != 0) {
    errno = EBADF;
    return -1;
  }
  // POLLOUT, or POLLERR or POLLHUP, whose error the write returns at once.
  data = data.substr(0, kReadyPiece);
  return ::write(fd, data.data(), data.size());
}

ssize_t WriteWithoutWaiting(int fd, std::string_view data) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return -1;  // not open (EBADF)
  if ((flags & O_NONBLOCK) != 0) return ::write(fd, data.data(), data.size());
  return WriteWhenReady(fd, data);
}

int WriteAllToFile(int fd, std::string_view data, long long offset) {
  while (!data.empty()) {
    ssize_t n = offset >= 0 ? ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset))
                            : ::write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      if (offset >= 0) offset += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n == 0 ? EIO : errno;  // a write that takes nothing will not take more
    }
  }
  return 0;
}

}  // namespace yulden
