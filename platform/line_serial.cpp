#include "platform/line_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/fd_io.h"

namespace yulden {
namespace {

constexpr std::size_t kInputCap = 64 * 1024;  // read no more until drained
constexpr std::size_t kSendChunk = 4096;      // most bytes one send takes
// One attempt to hand bytes over, also while the caller holds the output.
constexpr MonoNanos kSendWait = kSecond / 10;
// How soon a wait for keys sees the carrier detect drop.
constexpr MonoNanos kCarrierWatch = kSecond / 2;

// The line's mode: raw bytes both ways at the line speed, 8N1, the flow
// control asked for. The carrier is watched by the line itself (CLOCAL), so
// that a dropped carrier is a state it reads, not a hang-up the kernel
// forces on the descriptor whatever the carrier mode.
termios LineMode(const termios& found, const LineSettings& settings) {
  RawMode mode;
  mode.lineSpeed = settings.lineSpeed;
  mode.flowControl = settings.flowControl;
  termios t = RawTermios(found, mode);
  t.c_cflag |= CLOCAL;
  return t;
}

// A serial device the program opens itself: its own descriptor, its settings
// saved and given back, the carrier read from the modem lines.
class SerialLine : public Line {
 public:
  SerialLine(Clock& clock, ModemLineReader modem) : clock_(clock), modem_(std::move(modem)) {}
  ~SerialLine() override { SerialClose(); }

  void SerialOpen(LineSettings& settings) override {
    SerialClose();
    const std::string path = SerialDevicePath(settings);
    if (path.empty()) {
      settings.irqLine = -1;
      throw PortOpenFailure("Cannot open the serial port: no port numbered \"" +
                            settings.commPort + "\"");
    }
    // Never the program's controlling terminal; never a wait for a carrier.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Fail(settings, path, std::strerror(errno));
    termios found{};
    if (tcgetattr(fd, &found) != 0) {
      close(fd);
      Fail(settings, path, "not a serial device");
    }
    const termios mode = LineMode(found, settings);
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
      const int error = errno;
      tcsetattr(fd, TCSANOW, &found);
      close(fd);
      Fail(settings, path, std::strerror(error));
    }
    fd_ = fd;
    saved_ = found;
    open_ = true;
    lost_ = false;
    held_ = false;
    xonXoff_ = settings.XonXoff();
    rtsCts_ = settings.RtsCts();
    carrierMode_ = 2;
    settings.irqLine = 0;
  }

  void SerialSetCarrierMode(int mode) override { carrierMode_ = mode; }

  void SerialClose() override {
    if (!open_) return;
    // At once: a caller who holds the output must not hold the close.
    tcsetattr(fd_, TCSANOW, &saved_);
    close(fd_);
    fd_ = -1;
    open_ = false;
    lost_ = false;
    held_ = false;
    in_.clear();
    head_ = 0;
  }

  bool SerialCarrierLost() override {
    if (!open_) return false;
    if (lost_) return true;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      if (p.revents & POLLIN) Fill();
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) lost_ = true;
    }
    return lost_ || CarrierDetectOff();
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
    if (WatchesCarrier() && CarrierDetectOff()) return 0;
    const std::string_view chunk = bytes.substr(0, kSendChunk);
    std::size_t sent = WriteNow(chunk);
    if (sent > 0 || lost_) return sent;
    const MonoNanos deadline = clock_.Now() + kSendWait;
    while (clock_.Now() < deadline) {
      const bool ready = clock_.WaitWritable(fd_, deadline);
      // Carrier mode 1: a send that waits gives up when the carrier drops.
      if (WatchesCarrier() && CarrierDetectOff()) return 0;
      sent = WriteNow(chunk);
      if (sent > 0 || lost_) return sent;
      if (!ready) break;  // the attempt's time is up, or a signal came
    }
    held_ = HeldByCaller();
    return 0;
  }

  bool SerialSendHeld() const override { return held_; }

  int WaitFd() const override { return open_ && !lost_ ? fd_ : -1; }

  // The carrier detect line wakes no wait; a device without modem lines
  // shows its hang-up on the descriptor.
  MonoNanos CarrierWatchInterval() const override {
    return open_ && modem_(fd_) ? kCarrierWatch : 0;
  }

 private:
  [[noreturn]] static void Fail(LineSettings& settings, const std::string& path,
                                const std::string& why) {
    settings.irqLine = -1;
    throw PortOpenFailure("Cannot open the serial port " + path + ": " + why);
  }

  bool WatchesCarrier() const { return carrierMode_ != 0; }

  // Only a device with modem lines can say so; one without them has its
  // carrier until it hangs up.
  bool CarrierDetectOff() {
    std::optional<int> lines = modem_(fd_);
    return lines && (*lines & TIOCM_CAR) == 0;
  }

  // A device that takes nothing while XON/XOFF is in force and the hardware
  // handshake does not hold it back has been stopped by the caller's XOFF
  // (the kernel keeps that state; it sends at the line's speed otherwise).
  bool HeldByCaller() {
    if (!xonXoff_) return false;
    if (rtsCts_) {
      std::optional<int> lines = modem_(fd_);
      if (lines && (*lines & TIOCM_CTS) == 0) return false;
    }
    return true;
  }

  // One write that does not wait; 0 when the device takes nothing now.
  std::size_t WriteNow(std::string_view data) {
    for (;;) {
      ssize_t n = write(fd_, data.data(), data.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) lost_ = true;  // EIO: hung up
      return 0;
    }
  }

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
        in_.append(buf, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buf) return;
      } else if (n == 0) {
        lost_ = true;  // a terminal that hung up reads as its end
        return;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return;
      } else {
        lost_ = true;  // EIO: the other side is gone
        return;
      }
    }
  }

  Clock& clock_;
  ModemLineReader modem_;
  int fd_ = -1;
  bool open_ = false;
  bool lost_ = false;
  bool held_ = false;
  bool xonXoff_ = false;
  bool rtsCts_ = false;
  int carrierMode_ = 2;
  termios saved_{};
  std::string in_;
  std::size_t head_ = 0;
};

}  // namespace

std::string SerialDevicePath(const LineSettings& settings) {
  const std::string port = TrimText(settings.commPort);
  if (!port.empty() && port.front() == '/') return port;
  if (settings.portNumber < 1) return "";
  return "/dev/ttyS" + std::to_string(settings.portNumber - 1);
}

std::optional<int> ReadModemLines(int fd) {
  int bits = 0;
  if (ioctl(fd, TIOCMGET, &bits) != 0) return std::nullopt;
  return bits;
}

std::unique_ptr<Line> MakeSerialLine(Clock& clock, ModemLineReader modem) {
  return std::make_unique<SerialLine>(clock, std::move(modem));
}

std::unique_ptr<Line> MakeSerialLine(Clock& clock) { return MakeSerialLine(clock, ReadModemLines); }

}  // namespace yulden
