#include "platform/line_serial.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>

#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/terminal_mode.h"

namespace yulden {
namespace {

constexpr std::size_t kDeviceChunk = 4096;  // most bytes one send takes on a device
// How soon a wait for keys sees the carrier detect drop.
constexpr MonoNanos kCarrierWatch = kSecond / 2;
// How long the run's last output waits for a device that takes none of it,
// though the caller's XOFF does not hold it (its CTS is low), before the
// rest is given up; and how long the close waits for a device whose queue
// does not shrink before what it holds is discarded.
constexpr MonoNanos kEndStall = kSecond;
// How often the close looks at the device's queue.
constexpr MonoNanos kQueueLook = kSecond / 20;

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
// waits gives up when the carrier drops. A caller who holds CTS low, or has
// gone, never holds the end of the run: what the device has not sent when
// the line closes is discarded.
class SerialLine : public FdLine {
 public:
  SerialLine(Clock& clock, ModemLineReader modem, OutputQueueReader queue)
      : FdLine(clock, std::move(modem)), queue_(std::move(queue)) {}
  ~SerialLine() override { Close(); }

  void Open(const LineSettings& settings) override {
    Close();
    const std::string& path = settings.device;
    if (path.empty()) {
      throw PortOpenFailure("Cannot open the serial port: no port numbered \"" + settings.commPort +
                            "\"");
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
    if (!SetTerminalModes(fd, mode)) {
      const int error = errno;
      // As much of its settings as it takes back; the failure is the one
      // reported.
      SetTerminalModes(fd, found);
      close(fd);
      Fail(path, std::strerror(error));
    }
    saved_ = found;
    ending_ = false;
    discarding_ = false;
    stalledSince_ = -1;
    Use use;
    use.kernelXonXoff = settings.XonXoff();
    use.rtsCts = settings.RtsCts();
    use.carrierDetect = true;
    Attach(fd, use);
  }

  void Close() override {
    if (!open_) return;
    // A caller who is there gets what the device still holds while it goes
    // out; once it stops going (the caller holds CTS low or XOFF) or the
    // caller has gone, the rest is discarded, so that neither the restore
    // nor the close waits for it (a serial port's close waits half a minute
    // for its output otherwise). The settings are given back at once
    // (TCSANOW). A device that has hung up takes neither the flush nor its
    // settings, and needs neither: those failures are passed over.
    const bool gone = lost_ || CarrierDetectOff();
    if (!gone && !discarding_) AwaitSent();
    if (gone || discarding_ || queue_(fd_) != 0) tcflush(fd_, TCOFLUSH);
    SetTerminalModes(fd_, saved_);
    close(fd_);
    Detach();
  }

  void Ending() override { ending_ = true; }

  Sent Send(std::string_view bytes) override {
    if (!open_) return {bytes.size()};
    held_ = false;
    if (lost_ || bytes.empty()) return {};
    if (CarrierDetectOff()) return {};
    if (discarding_) return {bytes.size()};
    const MonoNanos start = clock_.Now();
    const std::size_t sent = WriteWithin(bytes.substr(0, kDeviceChunk), start + kSendWait);
    if (!ending_ || sent > 0 || held_ || lost_) {
      stalledSince_ = -1;
      return {sent, held_};
    }
    // The last output, and the device takes none of it though no XOFF holds
    // it: the caller's CTS does, or the device takes nothing at all. Past
    // kEndStall it is given up, and with it the rest.
    if (stalledSince_ < 0) stalledSince_ = start;
    if (clock_.Now() - stalledSince_ < kEndStall) return {};
    discarding_ = true;
    tcflush(fd_, TCOFLUSH);
    return {bytes.size()};
  }

  // The carrier detect line wakes no wait, so it is looked at every
  // kCarrierWatch; a device without modem lines shows its hang-up on the
  // descriptor.
  Watch Watching() const override {
    Watch watch = FdLine::Watching();
    if (!open_ || !HasModemLines()) return watch;
    watch.lookEvery =
        watch.lookEvery > 0 ? std::min(watch.lookEvery, kCarrierWatch) : kCarrierWatch;
    return watch;
  }

 private:
  // Waits while the device's queue shrinks, until it is empty, the carrier
  // drops, a hang-up or SIGTERM comes, or kEndStall passes without progress.
  void AwaitSent() {
    int queued = queue_(fd_);
    MonoNanos progress = clock_.Now();
    while (queued > 0 && clock_.Now() - progress < kEndStall && !HangupRequested()) {
      // The signal pipe ends the wait early.
      clock_.WaitReadable(std::span<const int>(), clock_.Now() + kQueueLook);
      if (CarrierDetectOff()) return;
      const int now = queue_(fd_);
      if (now < queued) progress = clock_.Now();
      queued = now;
    }
  }

  [[noreturn]] static void Fail(const std::string& path, const std::string& why) {
    throw PortOpenFailure("Cannot open the serial port " + path + ": " + why);
  }

  OutputQueueReader queue_;
  termios saved_{};
  bool ending_ = false;          // the run's last output is being sent
  bool discarding_ = false;      // it was given up: the rest counts as sent
  MonoNanos stalledSince_ = -1;  // the first of the attempts in a row that sent none of it
};

}  // namespace

std::string SerialPortDevice(int port) {
  if (port < 1) return "";
  return "/dev/ttyS" + std::to_string(port - 1);
}

int ReadOutputQueue(int fd) {
  int queued = 0;
  return ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
}

std::unique_ptr<Line> MakeSerialLine(Clock& clock, ModemLineReader modem, OutputQueueReader queue) {
  return std::make_unique<SerialLine>(clock, std::move(modem), std::move(queue));
}

std::unique_ptr<Line> MakeSerialLine(Clock& clock) { return MakeSerialLine(clock, ReadModemLines); }

}  // namespace yulden
