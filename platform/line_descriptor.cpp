#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/own_descriptors.h"
#include "platform/terminal_mode.h"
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
// terminal device, or any other byte stream. Its open file is the BBS's,
// shared with it, so its mode (O_NONBLOCK) is never changed: a mode switched
// here would stay switched for the BBS when the program is killed. A socket
// is received from and sent to without waiting; a terminal, a pipe or a
// device is read and written through a descriptor of the program's own,
// opened again in non-blocking mode; only where that cannot be done is the
// BBS's descriptor itself used, read and written only when poll says it is
// ready. Raw mode on a terminal is the one change while the door has it,
// and is given back at the close.
class DescriptorLine : public FdLine {
 public:
  DescriptorLine(Clock& clock, bool negotiateTelnet)
      : FdLine(clock, ReadModemLines), negotiate_(negotiateTelnet) {}
  ~DescriptorLine() override { Close(); }

  void Open(const LineSettings& settings) override {
    Close();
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
      // A line handed over keeps the speed and handshake the BBS gave it.
      RawMode mode;
      mode.flowControl = settings.flowControl;
      const termios raw = RawTermios(savedTermios_, mode);
      if (!SetTerminalModes(fd, raw)) {
        // A terminal that takes no raw mode (one that has hung up) cannot
        // carry a visit: the run ends as with a lost carrier.
        const std::string why = std::strerror(errno);
        SetTerminalModes(fd, savedTermios_);
        throw PortOpenFailure("The caller's terminal on descriptor " + std::to_string(fd) +
                              " takes no raw mode: " + why);
      }
      termiosSaved_ = true;
      use.kernelXonXoff = settings.XonXoff();
      use.rtsCts = (raw.c_cflag & CRTSCTS) != 0;
    }
    given_ = fd;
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
    socket_ = use.socket;
    // On a terminal the kernel takes XON and XOFF itself.
    ownXonXoff_ = settings.XonXoff() && !termiosSaved_;
    xoff_ = false;
    // Where no BBS has negotiated (a board that is only a script), the door
    // offers to echo and to suppress go-aheads itself, before anything else
    // goes out, so the client sends each key as it is typed.
    if (socket_ && negotiate_) {
      telnet_.AnswerOptions();
      answers_.assign(TelnetOffer());
      SendAnswers();
    }
  }

  void Close() override {
    if (!open_) return;
    // A terminal that has hung up cannot be given its modes back, and needs
    // them no more: a failure here is passed over.
    if (termiosSaved_) SetTerminalModes(given_, savedTermios_);
    termiosSaved_ = false;
    CloseOwnDescriptor(std::exchange(ownIn_, -1));
    CloseOwnDescriptor(std::exchange(ownOut_, -1));
    given_ = -1;
    Detach();
    xoff_ = false;
    owed_.clear();
    answers_.clear();
    telnet_ = TelnetInput();
  }

  std::size_t Send(std::string_view bytes) override {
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
    if (!answers_.empty()) {  // telnet answers that did not go at once
      answers_.erase(0, WriteWithin(answers_, deadline));
      if (!answers_.empty()) return 0;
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
      answers_ += telnet_.TakeAnswers();
      SendAnswers();
    } else {
      keys.append(got);
    }
    if (ownXonXoff_) TakeFlowControl(keys, from, xoff_);
  }

 private:
  // The telnet answers as far as the socket takes them now; the rest goes
  // before the next output. Never inside a doubled 255 (owed_), and not
  // while the caller holds the output.
  void SendAnswers() {
    if (answers_.empty() || !owed_.empty() || xoff_ || lost_) return;
    answers_.erase(0, WriteNow(answers_));
  }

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

  // The descriptor to read or write `fd` through: a descriptor of the
  // program's own (kept in `own`), or `fd` itself when it needs none (a
  // socket, a regular file, which never wait) or gets none, when
  // `whenReady` is set.
  static int OwnOrShared(int fd, const struct stat& st, int& own, bool& whenReady) {
    if (S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return fd;
    const int flags = fcntl(fd, F_GETFL);
    own = flags == -1 ? -1 : OpenOwnDescriptor(fd, flags & O_ACCMODE);
    if (own >= 0) return own;
    whenReady = true;
    return fd;
  }

  bool socket_ = false;
  bool ownXonXoff_ = false;  // the program takes the caller's XON/XOFF itself
  bool xoff_ = false;        // the caller's last word was XOFF
  bool termiosSaved_ = false;
  termios savedTermios_{};
  int given_ = -1;                   // the descriptor that the BBS handed over
  int ownIn_ = -1, ownOut_ = -1;  // the program's own for reading and writing it
  std::string owed_;
  const bool negotiate_;  // the door negotiates telnet itself
  std::string answers_;   // telnet negotiation still to send
  TelnetInput telnet_;
};

}  // namespace

int HandedOverOutputFd(int fd) {
  if (fd != STDIN_FILENO) return fd;
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_RDONLY ? STDOUT_FILENO : fd;
}

std::unique_ptr<Line> MakeDescriptorLine(Clock& clock, bool negotiateTelnet) {
  return std::make_unique<DescriptorLine>(clock, negotiateTelnet);
}

}  // namespace yulden
