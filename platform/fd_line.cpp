#include "platform/fd_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/text.h"
#include "platform/fd_io.h"
#include "platform/own_descriptors.h"

namespace yulden {
namespace {

constexpr char kXon = 17;
constexpr char kXoff = 19;

// Takes the caller's XON and XOFF out of keys[from...]; the last of them
// decides whether the output is held.
void TakeFlowControl(std::string& keys, std::size_t from, bool& held) {
  std::size_t out = from;
  for (std::size_t i = from; i < keys.size(); ++i) {
    if (keys[i] == kXoff) {
      held = true;
    } else if (keys[i] == kXon) {
      held = false;
    } else {
      keys[out++] = keys[i];
    }
  }
  keys.resize(out);
}

// The descriptor to read or write `fd` through: a descriptor of the
// program's own (kept in `own`), or `fd` itself when it needs none (a
// socket, a regular file, which never wait) or gets none, when `whenReady`
// is set.
int OwnOrShared(int fd, const struct stat& st, int& own, bool& whenReady) {
  if (S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return fd;
  const int flags = fcntl(fd, F_GETFL);
  own = flags == -1 ? -1 : OpenOwnDescriptor(fd, flags & O_ACCMODE);
  if (own >= 0) return own;
  whenReady = true;
  return fd;
}

}  // namespace

std::optional<int> ReadModemLines(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
  return bits;
}

void FdLine::Attach(int fd, const Use& use, int outFd) {
  fd_ = fd;
  outFd_ = outFd < 0 ? fd : outFd;
  use_ = use;
  struct stat st {};
  sendOut_ = outFd_ == fd_ ? use.socket : fstat(outFd_, &st) == 0 && S_ISSOCK(st.st_mode);
  ClearState(true);
}

struct stat FdLine::HandedOverFile(const LineSettings& settings) {
  const int fd = settings.descriptor;
  // fstat also tells whether the descriptor is open at all.
  struct stat st {};
  if (fd < 0 || IsOwnDescriptor(fd) || fstat(fd, &st) != 0) {
    throw std::runtime_error("The caller's line is not open: descriptor " + std::to_string(fd) +
                             " (comm port \"" + VisibleControls(settings.commPort) + "\")");
  }
  return st;
}

void FdLine::AttachHandedOver(int fd, const struct stat& st, Use use) {
  // The caller on a pipe pair is answered on the other pipe.
  const int out = HandedOverOutputFd(fd);
  const int in = OwnOrShared(fd, st, ownIn_, use.readWhenReady);
  int written = in;
  if (out != fd) {
    struct stat outSt {};
    written = fstat(out, &outSt) == 0 ? OwnOrShared(out, outSt, ownOut_, use.writeWhenReady)
                                      : out;  // not open: the first write tells
  } else {
    use.writeWhenReady = use.readWhenReady;
  }
  Attach(in, use, written);
}

void FdLine::Detach() {
  CloseOwnDescriptor(std::exchange(ownIn_, -1));
  CloseOwnDescriptor(std::exchange(ownOut_, -1));
  fd_ = -1;
  outFd_ = -1;
  ClearState(false);
}

void FdLine::ClearState(bool open) {
  open_ = open;
  lost_ = false;
  held_ = false;
  xoff_ = false;
  in_.clear();
  head_ = 0;
  report_ = CursorReportFilter();
}

bool FdLine::CarrierLost() {
  if (!open_) return false;
  if (lost_) return true;
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, 0) > 0) {
    if (p.revents & POLLIN) Fill();
    // A terminal that hung up; a socket whose both directions are shut.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) lost_ = true;
  }
  // A wait woken to give held bytes up (Watching's lookEvery) looks here
  // first, also where it reads no keys (a pause).
  ReleaseStaleReport();
  return lost_ || (use_.carrierDetect && CarrierDetectOff());
}

std::optional<std::uint8_t> FdLine::ReadByte() {
  if (head_ == in_.size()) Fill();
  ReleaseStaleReport();
  if (head_ == in_.size()) return std::nullopt;
  return static_cast<std::uint8_t>(in_[head_++]);
}

std::optional<int> FdLine::CursorReportColumn() {
  Fill();
  return report_.Column();
}

Line::Watch FdLine::Watching() const {
  Watch watch;
  if (!open_) return watch;
  if (!lost_ && in_.size() - head_ < kInputCap) watch.fd = fd_;
  if (report_.Holding()) {
    watch.lookEvery = std::max<MonoNanos>(reportHeldSince_ + kReportGap - clock_.Now(), 1);
  }
  return watch;
}

void FdLine::ReleaseStaleReport() {
  if (report_.Holding() && clock_.Now() >= reportHeldSince_ + kReportGap) report_.Release(in_);
}

void FdLine::Fill(std::size_t cap, bool scanPastCap) {
  if (!open_ || lost_) return;
  if (head_ == in_.size()) {
    in_.clear();
    head_ = 0;
  } else if (head_ > in_.size() / 2) {
    in_.erase(0, head_);
    head_ = 0;
  }
  char buf[4096];
  for (;;) {
    const std::size_t buffered = in_.size() - head_;
    if (buffered >= cap && !scanPastCap) return;
    // Never more than fits: what is not read stays in the descriptor.
    const std::size_t want = scanPastCap ? sizeof buf : std::min(sizeof buf, cap - buffered);
    ssize_t n = ReadNow(buf, want);
    if (n > 0) {
      const std::string_view got(buf, static_cast<std::size_t>(n));
      if (report_.Expecting() || report_.Holding()) {
        const bool wasHolding = report_.Holding();
        taken_.clear();
        Take(got, taken_);
        report_.Filter(taken_, in_);
        if (report_.Holding() && !wasHolding) reportHeldSince_ = clock_.Now();
      } else {
        Take(got, in_);
      }
      if (in_.size() - head_ > cap) in_.resize(head_ + cap);
      if (static_cast<std::size_t>(n) < want && !use_.packets) return;
    } else if (n == 0) {
      lost_ = true;  // the peer closed, or the terminal hung up
      return;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      return;
    } else {
      lost_ = true;  // ECONNRESET, EIO and the like
      return;
    }
  }
}

void FdLine::Take(std::string_view got, std::string& keys) {
  const std::size_t from = keys.size();
  TakeInput(got, keys);
  if (use_.ownXonXoff) TakeFlowControl(keys, from, xoff_);
}

Line::Sent FdLine::Send(std::string_view bytes) {
  if (!open_) return {bytes.size()};
  held_ = false;
  if (lost_ || bytes.empty()) return {};
  // The caller's XOFF holds the output from the read that takes it in: the
  // door's waits and carrier checks read the line whenever input arrives.
  const MonoNanos deadline = clock_.Now() + kSendWait;
  if (xoff_ && !AwaitXon(deadline)) return {0, !lost_};
  const std::size_t sent = SendWithin(bytes, deadline);
  return {sent, held_};
}

bool FdLine::AwaitXon(MonoNanos deadline) {
  const int fds[] = {fd_};
  while (xoff_ && !lost_) {
    Fill(kHeldInputCap, true);
    if (!xoff_ || lost_) break;
    if (!clock_.WaitReadable(fds, deadline)) {
      Fill(kHeldInputCap, true);  // a signal or the deadline: one last look
      break;
    }
  }
  return !xoff_ && !lost_;
}

ssize_t FdLine::ReadNow(char* buf, std::size_t size) {
  if (use_.socket) return recv(fd_, buf, size, MSG_DONTWAIT);
  if (use_.readWhenReady) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready <= 0) {
      if (ready == 0) errno = EAGAIN;
      return -1;
    }
    // Input, or the hang-up or error that the read then tells.
  }
  return read(fd_, buf, size);
}

std::size_t FdLine::WriteNow(std::string_view data) {
  for (;;) {
    ssize_t n;
    if (sendOut_) {
      n = send(outFd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } else if (use_.writeWhenReady) {
      n = WriteWhenReady(outFd_, data);
    } else {
      n = write(outFd_, data.data(), data.size());
    }
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) lost_ = true;  // EPIPE, ECONNRESET, EIO
    return 0;
  }
}

std::size_t FdLine::WriteWithin(std::string_view data, MonoNanos deadline) {
  std::size_t n = WriteNow(data);
  if (n > 0 || lost_) return n;
  while (clock_.Now() < deadline) {
    const bool ready = clock_.WaitWritable(outFd_, deadline);
    // A send that waits gives up when the carrier drops.
    if (use_.carrierDetect && CarrierDetectOff()) return 0;
    n = WriteNow(data);
    if (n > 0 || lost_) return n;
    if (!ready) break;  // the attempt's time is up, or a signal came
    pollfd p{outFd_, POLLOUT, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      lost_ = true;
      return 0;
    }
  }
  held_ = HeldByCaller();
  return 0;
}

bool FdLine::CarrierDetectOff() {
  std::optional<int> lines = modem_(fd_);
  return lines && (*lines & TIOCM_CAR) == 0;
}

// A device that takes nothing while the kernel obeys XON/XOFF and the
// hardware handshake does not hold it back was stopped by the caller's
// XOFF, which the kernel keeps (it sends at the line's speed otherwise).
bool FdLine::HeldByCaller() {
  if (!use_.kernelXonXoff) return false;
  if (use_.rtsCts) {
    std::optional<int> lines = modem_(fd_);
    if (lines && (*lines & TIOCM_CTS) == 0) return false;
  }
  return true;
}

}  // namespace yulden
