#include "platform/fd_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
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

ssize_t PlainWrite(int fd, std::string_view data, long long offset) {
  return offset >= 0 ? ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset))
                     : ::write(fd, data.data(), data.size());
}

}  // namespace

ssize_t WriteWhenReady(int fd, std::string_view data, long long offset) {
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
  return PlainWrite(fd, data.substr(0, kReadyPiece), offset);
}

ssize_t WriteWithoutWaiting(int fd, std::string_view data, long long offset) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) return -1;  // not open (EBADF)
  if ((flags & O_NONBLOCK) != 0) return PlainWrite(fd, data, offset);
  return WriteWhenReady(fd, data, offset);
}

namespace {
// Never destroyed: the objects that hold such descriptors may be static
// ones of their own, closed while the program exits after this list would
// have gone.
std::vector<int>& OwnDescriptors() {
  static std::vector<int>& own = *new std::vector<int>;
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

int OpenOwnDescriptor(int fd, int access) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISSOCK(st.st_mode)) return -1;
  // A pseudo-terminal's master (the one descriptor that tells its
  // terminal's number) opened again would be the master of a new one.
  unsigned int number = 0;
  if (S_ISCHR(st.st_mode) && ::ioctl(fd, TIOCGPTN, &number) == 0) return -1;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const int again = ::open(path.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (again < 0) return -1;
  struct stat now {};
  if (::fstat(again, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
      now.st_rdev != st.st_rdev) {
    ::close(again);
    return -1;
  }
  int own = ::fcntl(again, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
  if (own >= 0) {
    ::close(again);
  } else {
    own = again;  // every high number taken: the low one serves as well
  }
  NoteOwnDescriptor(own);
  return own;
}

void CloseOwnDescriptor(int fd) {
  if (fd < 0) return;
  ForgetOwnDescriptor(fd);
  ::close(fd);
}

bool SetTerminalModes(int fd, const termios& modes) {
  for (;;) {
    if (::tcsetattr(fd, TCSANOW, &modes) == 0) return true;
    if (errno != EINTR) return false;
  }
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
