#include "platform/line_serial.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/fd_io.h"

namespace yulden {
namespace {

constexpr std::size_t kSendChunk = 4096;  // most bytes one send takes
// How soon a wait for keys sees the carrier detect drop.
constexpr MonoNanos kCarrierWatch = kSecond / 2;

// The line's mode: raw bytes both ways at the line speed, 8N1, the flow
// control asked for. The carrier is watched by the line itself (CLOCAL), so
// that a dropped carrier is a state it reads, not a hang-up the kernel
// forces on the descriptor.
termios LineMode(const termios& found, const LineSettings& settings) {
  RawMode mode;
  mode.lineSpeed = settings.lineSpeed;
  mode.flowControl = settings.flowControl;
  termios t = RawTermios(found, mode);
  t.c_cflag |= CLOCAL;
  return t;
}

// A serial device the program opens itself: its own descriptor, its settings
// saved and given back, the carrier read from the modem lines. A send that
// waits gives up when the carrier drops.
class SerialLine : public FdLine {
 public:
  SerialLine(Clock& clock, ModemLineReader modem) : FdLine(clock, std::move(modem)) {}
  ~SerialLine() override { SerialClose(); }

  void SerialOpen(LineSettings& settings) override {
    SerialClose();
    const std::string path = SerialDevicePath(settings);
    if (path.empty()) {
      throw PortOpenFailure("Cannot open the serial port: no port numbered \"" +
                            settings.commPort + "\"");
    }
    // Never the program's controlling terminal; never a wait for a carrier.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Fail(path, std::strerror(errno));
    termios found{};
    if (tcgetattr(fd, &found) != 0) {
      close(fd);
      Fail(path, "not a serial device");
    }
    const termios mode = LineMode(found, settings);
    if (tcsetattr(fd, TCSANOW, &mode) != 0) {
      const int error = errno;
      tcsetattr(fd, TCSANOW, &found);
      close(fd);
      Fail(path, std::strerror(error));
    }
    saved_ = found;
    Use use;
    use.kernelXonXoff = settings.XonXoff();
    use.rtsCts = settings.RtsCts();
    use.carrierDetect = true;
    Attach(fd, use);
  }

  void SerialClose() override {
    if (!open_) return;
    // At once: a caller who holds the output must not hold the close.
    tcsetattr(fd_, TCSANOW, &saved_);
    close(fd_);
    Detach();
  }

  std::size_t SerialSend(std::string_view bytes) override {
    if (!open_) return bytes.size();
    held_ = false;
    if (lost_ || bytes.empty()) return 0;
    if (CarrierDetectOff()) return 0;
    return WriteWithin(bytes.substr(0, kSendChunk), clock_.Now() + kSendWait);
  }

  // The carrier detect line wakes no wait; a device without modem lines
  // shows its hang-up on the descriptor.
  MonoNanos CarrierWatchInterval() const override {
    const MonoNanos report = FdLine::CarrierWatchInterval();
    if (!open_ || !HasModemLines()) return report;
    return report > 0 ? std::min(report, kCarrierWatch) : kCarrierWatch;
  }

 private:
  [[noreturn]] static void Fail(const std::string& path, const std::string& why) {
    throw PortOpenFailure("Cannot open the serial port " + path + ": " + why);
  }

  termios saved_{};
};

}  // namespace

std::string SerialDevicePath(const LineSettings& settings) {
  const std::string port = TrimText(settings.commPort);
  if (!port.empty() && port.front() == '/') return port;
  if (settings.portNumber < 1) return "";
  return "/dev/ttyS" + std::to_string(settings.portNumber - 1);
}

std::unique_ptr<Line> MakeSerialLine(Clock& clock, ModemLineReader modem) {
  return std::make_unique<SerialLine>(clock, std::move(modem));
}

std::unique_ptr<Line> MakeSerialLine(Clock& clock) { return MakeSerialLine(clock, ReadModemLines); }

}  // namespace yulden
