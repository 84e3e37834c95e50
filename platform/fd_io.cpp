#include "platform/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/signals.h"

namespace yulden {
namespace {

// The termios speed of a line speed; B0 for one that has none.
speed_t SpeedCode(std::int32_t lineSpeed) {
  switch (lineSpeed) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

}  // namespace

ssize_t WriteWithoutWaiting(int fd, std::string_view data, long long offset) {
  const int flags = ::fcntl(fd, F_GETFL);
  const bool blocking = flags != -1 && (flags & O_NONBLOCK) == 0;
  if (blocking) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ssize_t n = offset >= 0 ? ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset))
                          : ::write(fd, data.data(), data.size());
  const int error = errno;
  if (blocking) ::fcntl(fd, F_SETFL, flags);
  errno = error;
  return n;
}

namespace {
std::vector<int>& OwnDescriptors() {
  static std::vector<int> own;
  return own;
}
}  // namespace

void NoteOwnDescriptor(int fd) {
  if (fd >= 0 && !IsOwnDescriptor(fd)) OwnDescriptors().push_back(fd);
}

void ForgetOwnDescriptor(int fd) { std::erase(OwnDescriptors(), fd); }

bool IsOwnDescriptor(int fd) {
  return fd >= 0 && std::ranges::find(OwnDescriptors(), fd) != OwnDescriptors().end();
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

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino)};
}


int WriteAll(int fd, std::string_view data, long long offset) {
  // A regular file takes every write without waiting, whatever its mode:
  // its mode need not be switched.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return WriteAllToFile(fd, data, offset);
  while (!data.empty()) {
    ssize_t n = WriteWithoutWaiting(fd, data, offset);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      if (offset >= 0) offset += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (HangupRequested()) return EAGAIN;  // the run is to end: not waited for
      // Until it takes bytes, or a signal comes through the signal pipe.
      pollfd p[2] = {{fd, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
      ::poll(p, p[1].fd >= 0 ? 2 : 1, -1);
    } else {
      return n == 0 ? EIO : errno;  // a write that takes nothing will not take more
    }
  }
  return 0;
}

termios RawTermios(termios t, const RawMode& mode) {
  const bool xonXoff = mode.flowControl == 1 || mode.flowControl == 3;
  const bool rtsCts = mode.flowControl == 2 || mode.flowControl == 3;
  // No IXANY: only XON ends the far end's XOFF, not any key.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  if (xonXoff) t.c_iflag |= IXON;
  if (mode.rawOutput) t.c_oflag &= ~OPOST;
  // No signals from keys: Ctrl-C is a key, as on a DOS door.
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD;
  if (mode.lineSpeed != 0) {
    const speed_t speed = SpeedCode(mode.lineSpeed);
    if (speed != B0) {
      cfsetispeed(&t, speed);
      cfsetospeed(&t, speed);
    }
    t.c_cflag &= ~CSTOPB;
    if (rtsCts) {
      t.c_cflag |= CRTSCTS;
    } else {
      t.c_cflag &= ~CRTSCTS;
    }
    if (xonXoff) t.c_iflag |= IXOFF;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace yulden
