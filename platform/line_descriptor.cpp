#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/fd_io.h"
#include "platform/fd_line.h"
#include "platform/line.h"
#include "platform/signals.h"
#include "platform/telnet.h"

namespace yulden {
namespace {

constexpr std::size_t kSendChunk = 16 * 1024;  // most bytes one send takes
// While the caller's XOFF holds the output, input is read on past the
// receive buffer's cap so that the XON behind the keys typed ahead is seen;
// the keys are kept up to this many, which no caller types (only a flood
// gets past it, and loses what comes past it).
constexpr std::size_t kHeldInputCap = 1024 * 1024;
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
// terminal device, or any other byte stream. Its mode is the BBS's; only raw
// mode on a terminal and non-blocking reads are added while the door has it.
class DescriptorLine : public FdLine {
 public:
  explicit DescriptorLine(Clock& clock) : FdLine(clock, ReadModemLines) {}
  ~DescriptorLine() override { SerialClose(); }

  void SerialOpen(LineSettings& settings) override {
    SerialClose();
    const int fd = settings.portNumber;
    // fstat also tells whether the descriptor is open at all.
    struct stat st {};
    if (fd < 0 || IsOwnDescriptor(fd) || fstat(fd, &st) != 0) {
      throw std::runtime_error("The caller's line is not open: descriptor " +
                               std::to_string(fd) + " (comm port \"" +
                               VisibleControls(settings.commPort) + "\")");
    }
    Use use;
    use.socket = S_ISSOCK(st.st_mode);
    int type = SOCK_STREAM;
    socklen_t size = sizeof type;
    use.packets = use.socket && getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 &&
                  type != SOCK_STREAM;
    termiosSaved_ = false;
    if (!use.socket && isatty(fd) == 1 && tcgetattr(fd, &savedTermios_) == 0) {
      termiosSaved_ = true;
      // A line handed over keeps the speed and handshake the BBS gave it.
      RawMode mode;
      mode.flowControl = settings.flowControl;
      const termios raw = RawTermios(savedTermios_, mode);
      tcsetattr(fd, TCSANOW, &raw);
      use.kernelXonXoff = settings.XonXoff();
      use.rtsCts = (raw.c_cflag & CRTSCTS) != 0;
    }
    savedFlags_ = fcntl(fd, F_GETFL);
    if (savedFlags_ != -1) fcntl(fd, F_SETFL, savedFlags_ | O_NONBLOCK);
    // The caller on a pipe pair is answered on the other pipe.
    const int out = HandedOverOutputFd(fd);
    savedOutFlags_ = out == fd ? -1 : fcntl(out, F_GETFL);
    if (savedOutFlags_ != -1) fcntl(out, F_SETFL, savedOutFlags_ | O_NONBLOCK);
    Attach(fd, use, out);
    socket_ = use.socket;
    // On a terminal the kernel takes XON and XOFF itself.
    ownXonXoff_ = settings.XonXoff() && !termiosSaved_;
    xoff_ = false;
  }

  void SerialClose() override {
    if (!open_) return;
    if (termiosSaved_) tcsetattr(fd_, TCSANOW, &savedTermios_);
    if (savedFlags_ != -1) fcntl(fd_, F_SETFL, savedFlags_);
    if (savedOutFlags_ != -1) fcntl(outFd_, F_SETFL, savedOutFlags_);
    savedOutFlags_ = -1;
    termiosSaved_ = false;
    Detach();
    xoff_ = false;
    owed_.clear();
    telnet_ = TelnetInput();
  }

  std::size_t SerialSend(std::string_view bytes) override {
    if (!open_) return bytes.size();
    held_ = false;
    if (lost_ || bytes.empty()) return 0;
    // The caller's XOFF holds the output from the read that takes it in: the
    // door's waits and carrier checks read the line whenever input arrives.
    const MonoNanos deadline = clock_.Now() + kSendWait;
    if (xoff_ && !AwaitXon(deadline)) {
      held_ = !lost_;
      return 0;
    }
    if (!owed_.empty()) {  // the second half of a doubled 255
      owed_.erase(0, WriteWithin(owed_, deadline));
      if (!owed_.empty()) return 0;
    }
    std::string_view chunk = bytes.substr(0, kSendChunk);
    if (!socket_) return WriteWithin(chunk, deadline);
    std::string wire = TelnetEscape(chunk);
    std::size_t written = WriteWithin(wire, deadline);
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

 protected:
  // Through the telnet filter on a socket; the caller's XON and XOFF out.
  void TakeInput(std::string_view got, std::string& keys) override {
    const std::size_t from = keys.size();
    if (socket_) {
      telnet_.Filter(got, keys);
    } else {
      keys.append(got);
    }
    if (ownXonXoff_) TakeFlowControl(keys, from, xoff_);
  }

 private:
  // Reads input until the caller's XON comes or `deadline` passes; false
  // when it did not come.
  bool AwaitXon(MonoNanos deadline) {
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

  bool socket_ = false;
  bool ownXonXoff_ = false;  // the program takes the caller's XON/XOFF itself
  bool xoff_ = false;        // the caller's last word was XOFF
  bool termiosSaved_ = false;
  termios savedTermios_{};
  int savedFlags_ = -1;
  int savedOutFlags_ = -1;  // of the descriptor written to, when it is another
  std::string owed_;
  TelnetInput telnet_;
};

}  // namespace

int HandedOverOutputFd(int fd) {
  if (fd != STDIN_FILENO) return fd;
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_RDONLY ? STDOUT_FILENO : fd;
}

std::unique_ptr<Line> MakeDescriptorLine(Clock& clock) {
  return std::make_unique<DescriptorLine>(clock);
}

}  // namespace yulden
