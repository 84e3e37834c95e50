#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>

#include "door/clock.h"
#include "door/line.h"
#include "door/signals.h"
#include "door/telnet.h"

namespace yulden {
namespace {

constexpr std::size_t kInputCap = 64 * 1024;   // read no more until drained
constexpr std::size_t kSendChunk = 16 * 1024;  // most bytes one send takes
constexpr MonoNanos kSendWait = kSecond / 10;

// The line that the BBS hands over as an open descriptor: a telnet socket, a
// terminal device, or any other byte stream.
class DescriptorLine : public Line {
 public:
  explicit DescriptorLine(Clock& clock) : clock_(clock) {}
  ~DescriptorLine() override { SerialClose(); }

  void SerialOpen(LineSettings& settings) override {
    SerialClose();
    const int fd = settings.portNumber;
    if (fd < 0 || fcntl(fd, F_GETFD) == -1 || IsSignalWakeDescriptor(fd)) {
      throw std::runtime_error("The caller's line is not open: descriptor " +
                               std::to_string(fd) + " (comm port \"" + settings.commPort + "\")");
    }
    fd_ = fd;
    struct stat st {};
    socket_ = fstat(fd_, &st) == 0 && S_ISSOCK(st.st_mode);
    if (!socket_ && isatty(fd_) == 1 && tcgetattr(fd_, &savedTermios_) == 0) {
      termiosSaved_ = true;
      termios raw = RawMode(savedTermios_, settings.flowControl);
      tcsetattr(fd_, TCSANOW, &raw);
    }
    savedFlags_ = fcntl(fd_, F_GETFL);
    if (savedFlags_ != -1) fcntl(fd_, F_SETFL, savedFlags_ | O_NONBLOCK);
    open_ = true;
    lost_ = false;
    settings.irqLine = 0;
  }

  // Every send gives up within a tenth of a second, so no mode can leave it
  // waiting on a dropped carrier.
  void SerialSetCarrierMode(int) override {}

  void SerialClose() override {
    if (!open_) return;
    if (termiosSaved_) tcsetattr(fd_, TCSANOW, &savedTermios_);
    if (savedFlags_ != -1) fcntl(fd_, F_SETFL, savedFlags_);
    termiosSaved_ = false;
    open_ = false;
    lost_ = false;
    in_.clear();
    head_ = 0;
    owed_.clear();
    telnet_ = TelnetInput();
  }

  bool SerialCarrierLost() override {
    if (!open_) return false;
    if (lost_) return true;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      if (p.revents & (POLLERR | POLLNVAL)) lost_ = true;
      if (p.revents & POLLIN) Fill();
      // A terminal that hung up; a socket whose both directions are shut.
      if (p.revents & POLLHUP) lost_ = true;
    }
    return lost_;
  }

  bool SerialDataWaiting() override {
    if (head_ == in_.size()) Fill();
    return head_ < in_.size();
  }

  std::uint8_t SerialReadByte() override {
    if (head_ == in_.size()) Fill();
    if (head_ == in_.size()) return 0;
    return static_cast<std::uint8_t>(in_[head_++]);
  }

  std::size_t SerialSend(std::string_view bytes) override {
    if (!open_) return bytes.size();
    if (lost_ || bytes.empty()) return 0;
    const MonoNanos deadline = clock_.Now() + kSendWait;
    if (!owed_.empty()) {  // the second half of a doubled 255
      owed_.erase(0, WriteOnce(owed_, deadline));
      if (!owed_.empty()) return 0;
    }
    std::string_view chunk = bytes.substr(0, kSendChunk);
    if (!socket_) return WriteOnce(chunk, deadline);
    std::string wire = TelnetEscape(chunk);
    std::size_t written = WriteOnce(wire, deadline);
    // Count the bytes of `chunk` whose wire form went out; a 255 of which
    // only the first copy went owes the second.
    std::size_t pos = 0, consumed = 0;
    for (char c : chunk) {
      std::size_t len = static_cast<unsigned char>(c) == 255 ? 2 : 1;
      if (pos + len <= written) {
        pos += len;
        ++consumed;
      } else {
        if (pos < written) {
          owed_.assign(1, static_cast<char>(0xff));
          ++consumed;
        }
        break;
      }
    }
    return consumed;
  }

  int WaitFd() const override { return open_ && !lost_ ? fd_ : -1; }

 private:
  static termios RawMode(termios t, int flowControl) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    if (flowControl == 1 || flowControl == 3) t.c_iflag |= IXON;  // XON/XOFF never arrive as keys
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8 | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;  // the speed stays as found
  }

  // Reads what has arrived, through the telnet filter on a socket.
  void Fill() {
    if (!open_ || lost_) return;
    if (head_ == in_.size()) {
      in_.clear();
      head_ = 0;
    } else if (head_ > in_.size() / 2) {
      in_.erase(0, head_);
      head_ = 0;
    }
    char buf[4096];
    while (in_.size() - head_ < kInputCap) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        std::string_view got(buf, static_cast<std::size_t>(n));
        if (socket_) {
          telnet_.Filter(got, in_);
        } else {
          in_.append(got);
        }
        if (static_cast<std::size_t>(n) < sizeof buf) return;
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

  // One write of what fits once the line can take bytes before `deadline`.
  std::size_t WriteOnce(std::string_view data, MonoNanos deadline) {
    const MonoNanos left = deadline - clock_.Now();
    const int ms = left < 0 ? 0 : static_cast<int>(left / 1'000'000);
    pollfd p{fd_, POLLOUT, 0};
    int ready = poll(&p, 1, ms);
    if (ready <= 0) return 0;  // full, or a signal: the caller tries again
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
      lost_ = true;
      return 0;
    }
    ssize_t n = socket_ ? send(fd_, data.data(), data.size(), MSG_NOSIGNAL)
                        : write(fd_, data.data(), data.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) lost_ = true;  // EPIPE, ECONNRESET, EIO
    return 0;
  }

  Clock& clock_;
  int fd_ = -1;
  bool open_ = false;
  bool lost_ = false;
  bool socket_ = false;
  bool termiosSaved_ = false;
  termios savedTermios_{};
  int savedFlags_ = -1;
  std::string in_;
  std::size_t head_ = 0;
  std::string owed_;
  TelnetInput telnet_;
};

}  // namespace

std::unique_ptr<Line> MakeDescriptorLine(Clock& clock) {
  return std::make_unique<DescriptorLine>(clock);
}

LineFactory DefaultLineFactory(Clock& clock) {
  // Every comm method is, for now, the descriptor that the BBS hands over.
  return [&clock](const LineSettings&) { return MakeDescriptorLine(clock); };
}

}  // namespace yulden
