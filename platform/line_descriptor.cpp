#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/fd_io.h"
#include "platform/line.h"
#include "platform/line_serial.h"
#include "platform/signals.h"
#include "platform/telnet.h"

namespace yulden {
namespace {

constexpr std::size_t kInputCap = 64 * 1024;   // read no more until drained
constexpr std::size_t kSendChunk = 16 * 1024;  // most bytes one send takes
constexpr MonoNanos kSendWait = kSecond / 10;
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
                               std::to_string(fd) + " (comm port \"" +
                               VisibleControls(settings.commPort) + "\")");
    }
    fd_ = fd;
    struct stat st {};
    socket_ = fstat(fd_, &st) == 0 && S_ISSOCK(st.st_mode);
    if (!socket_ && isatty(fd_) == 1 && tcgetattr(fd_, &savedTermios_) == 0) {
      termiosSaved_ = true;
      // A line handed over keeps the speed and handshake the BBS gave it.
      RawMode mode;
      mode.flowControl = settings.flowControl;
      termios raw = RawTermios(savedTermios_, mode);
      tcsetattr(fd_, TCSANOW, &raw);
    }
    savedFlags_ = fcntl(fd_, F_GETFL);
    if (savedFlags_ != -1) fcntl(fd_, F_SETFL, savedFlags_ | O_NONBLOCK);
    open_ = true;
    lost_ = false;
    xonXoff_ = settings.XonXoff();
    xoff_ = false;
    held_ = false;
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
    xoff_ = false;
    held_ = false;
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
    held_ = false;
    if (lost_ || bytes.empty()) return 0;
    if (xonXoff_ && !termiosSaved_) Fill();  // an XOFF that came meanwhile holds this send
    const MonoNanos deadline = clock_.Now() + kSendWait;
    if (xoff_ && !AwaitXon(deadline)) {
      held_ = !lost_;
      return 0;
    }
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

  bool SerialSendHeld() const override { return held_; }

  int WaitFd() const override { return open_ && !lost_ ? fd_ : -1; }

 private:
  // Reads input until the caller's XON comes or `deadline` passes; false
  // when it did not come.
  bool AwaitXon(MonoNanos deadline) {
    const int fds[] = {fd_};
    while (xoff_ && !lost_) {
      Fill(true);
      if (!xoff_ || lost_) break;
      if (!clock_.WaitReadable(fds, deadline)) {
        Fill(true);  // a signal or the deadline: one last look
        break;
      }
    }
    return !xoff_ && !lost_;
  }

  // A terminal that takes nothing while XON/XOFF is in force and the
  // hardware handshake does not hold it back was stopped by the caller's
  // XOFF, which the kernel keeps.
  bool TerminalHeldByCaller() {
    if (!termiosSaved_ || !xonXoff_) return false;
    termios now{};
    if (tcgetattr(fd_, &now) == 0 && (now.c_cflag & CRTSCTS) != 0) {
      std::optional<int> lines = ReadModemLines(fd_);
      if (lines && (*lines & TIOCM_CTS) == 0) return false;
    }
    return true;
  }

  // Reads what has arrived, through the telnet filter on a socket. Input is
  // read up to a cap and then left waiting; `evenWhenFull` reads on while
  // the caller's XON is awaited, dropping keys past the cap.
  void Fill(bool evenWhenFull = false) {
    if (!open_ || lost_) return;
    if (head_ == in_.size()) {
      in_.clear();
      head_ = 0;
    } else if (head_ > in_.size() / 2) {
      in_.erase(0, head_);
      head_ = 0;
    }
    char buf[4096];
    while (evenWhenFull || in_.size() - head_ < kInputCap) {
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        std::string_view got(buf, static_cast<std::size_t>(n));
        const std::size_t from = in_.size();
        if (socket_) {
          telnet_.Filter(got, in_);
        } else {
          in_.append(got);
        }
        // On a terminal the kernel takes XON and XOFF itself.
        if (xonXoff_ && !termiosSaved_) TakeFlowControl(in_, from, xoff_);
        if (in_.size() - head_ > kInputCap) in_.resize(head_ + kInputCap);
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

  // What fits now, or once the line can take bytes before `deadline`. A
  // terminal that took nothing may have been stopped by the caller's XOFF.
  std::size_t WriteOnce(std::string_view data, MonoNanos deadline) {
    std::size_t n = WriteNow(data);
    if (n > 0 || lost_) return n;
    const bool ready = clock_.WaitWritable(fd_, deadline);
    n = WriteNow(data);
    if (n > 0 || lost_) return n;
    pollfd p{fd_, POLLOUT, 0};
    if (ready && poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      lost_ = true;
      return 0;
    }
    held_ = TerminalHeldByCaller();
    return 0;
  }

  std::size_t WriteNow(std::string_view data) {
    ssize_t n = socket_ ? send(fd_, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                        : write(fd_, data.data(), data.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) lost_ = true;  // EPIPE, ECONNRESET, EIO
    return 0;
  }

  Clock& clock_;
  int fd_ = -1;
  bool open_ = false;
  bool lost_ = false;
  bool xonXoff_ = false;
  bool xoff_ = false;  // the caller's last word was XOFF (read by the program itself)
  bool held_ = false;  // the last send found the output held by the caller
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
  // INTERNAL: the program drives the serial device itself; any other comm
  // method is the descriptor that the BBS hands over.
  return [&clock](const LineSettings& settings) {
    return settings.useFossil ? MakeDescriptorLine(clock) : MakeSerialLine(clock);
  };
}

}  // namespace yulden
