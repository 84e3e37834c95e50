#include "platform/screen_writer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fd_io.h"
#include "platform/own_descriptors.h"
#include "platform/signals.h"

namespace yulden {

ScreenWriter::ScreenWriter(int fd, Clock& clock) : given_(fd), fd_(fd), clock_(clock) {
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
  const MonoNanos start = clock_.Now();
  MonoNanos progress = start;
  while (!bytes.empty()) {
    const long n = WriteOnce(bytes);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      progress = clock_.Now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;  // a screen that is gone
    if (stalled_ || HangupRequested()) break;
    const MonoNanos deadline = std::min(progress + kStall, start + kMost);
    if (deadline <= clock_.Now()) break;
    // Until it takes bytes, or a signal comes through the signal pipe, which
    // the clock's waits watch.
    if (!clock_.WaitWritable(fd_, deadline) && HangupRequested()) {
      // The wait took the signal's wake off the pipe; the run's next wait,
      // which may come before the run looks at the signal, is to end at once
      // too.
      RenewSignalWake();
      break;
    }
  }
  stalled_ = !bytes.empty();
  return bytes.empty();
}

}  // namespace yulden
