#include "platform/screen_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fd_io.h"
#include "platform/own_descriptors.h"
#include "platform/signals.h"

namespace yulden {
namespace {

long MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace

ScreenWriter::ScreenWriter(int fd) : given_(fd), fd_(fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
    kind_ = Kind::kFile;
  } else if (S_ISSOCK(st.st_mode)) {
    kind_ = Kind::kSocket;
  } else if (int own = OpenOwnDescriptor(fd, O_WRONLY); own >= 0) {
    fd_ = own;
    kind_ = Kind::kOwn;
  }
}

ScreenWriter::~ScreenWriter() {
  if (fd_ != given_) CloseOwnDescriptor(fd_);
}

long ScreenWriter::WriteOnce(std::string_view bytes) {
  switch (kind_) {
    case Kind::kFile:
    case Kind::kOwn:
      return write(fd_, bytes.data(), bytes.size());
    case Kind::kSocket:
      return send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    case Kind::kShared:
      break;
  }
  return WriteWithoutWaiting(fd_, bytes);
}

bool ScreenWriter::Write(std::string_view bytes) {
  const long start = MonotonicMs();
  long progress = start;
  while (!bytes.empty()) {
    const long n = WriteOnce(bytes);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      progress = MonotonicMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;  // a screen that is gone
    if (stalled_ || HangupRequested()) break;
    const long wait = std::min(progress + kStallMs, start + kMostMs) - MonotonicMs();
    if (wait <= 0) break;
    // Until it takes bytes, or a signal comes through the signal pipe (left
    // for the clock's next wait to see).
    pollfd p[2] = {{fd_, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
    if (poll(p, p[1].fd >= 0 ? 2 : 1, static_cast<int>(wait)) > 0 && p[1].revents != 0) break;
  }
  stalled_ = !bytes.empty();
  return bytes.empty();
}

}  // namespace yulden
