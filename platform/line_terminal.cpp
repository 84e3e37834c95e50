#include <sys/stat.h>
#include <termios.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/fd_line.h"
#include "platform/line.h"
#include "platform/terminal_mode.h"

namespace yulden {
namespace {

// A terminal device that the BBS hands over (a pseudo-terminal, a serial
// port it has opened): raw mode while the door has it, at the speed and with
// the handshake the BBS gave it, given back at the close; the kernel obeys
// the caller's XON and XOFF. Read and written through a descriptor of the
// program's own where one can be had, so that the BBS's keeps its mode.
class TerminalLine : public FdLine {
 public:
  explicit TerminalLine(Clock& clock) : FdLine(clock, ReadModemLines) {}
  ~TerminalLine() override { Close(); }

  void Open(const LineSettings& settings) override {
    Close();
    const int fd = settings.descriptor;
    const struct stat st = HandedOverFile(settings);
    Use use;
    termiosSaved_ = false;
    if (tcgetattr(fd, &saved_) == 0) {
      // A line handed over keeps the speed and handshake the BBS gave it.
      RawMode mode;
      mode.flowControl = settings.flowControl;
      const termios raw = RawTermios(saved_, mode);
      if (!SetTerminalModes(fd, raw)) {
        // A terminal that takes no raw mode (one that has hung up) cannot
        // carry a visit: the run ends as with a lost carrier.
        const std::string why = std::strerror(errno);
        SetTerminalModes(fd, saved_);
        throw PortOpenFailure("The caller's terminal on descriptor " + std::to_string(fd) +
                              " takes no raw mode: " + why);
      }
      termiosSaved_ = true;
      use.kernelXonXoff = settings.XonXoff();
      use.rtsCts = (raw.c_cflag & CRTSCTS) != 0;
    } else {
      use.ownXonXoff = settings.XonXoff();  // no modes to set: a stream as any other
    }
    given_ = fd;
    AttachHandedOver(fd, st, use);
  }

  void Close() override {
    if (!open_) return;
    // A terminal that has hung up cannot be given its modes back, and needs
    // them no more: a failure here is passed over.
    if (termiosSaved_) SetTerminalModes(given_, saved_);
    termiosSaved_ = false;
    given_ = -1;
    Detach();
  }

 private:
  bool termiosSaved_ = false;
  termios saved_{};
  int given_ = -1;  // the descriptor that the BBS handed over
};

}  // namespace

std::unique_ptr<Line> MakeTerminalLine(Clock& clock) {
  return std::make_unique<TerminalLine>(clock);
}

}  // namespace yulden
