#include <sys/socket.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/fd_line.h"
#include "platform/line.h"
#include "platform/telnet.h"

namespace yulden {
namespace {

// A socket that the BBS hands over, spoken as telnet: 255 doubled on the
// way out, commands taken out of the input (and answered where the door
// negotiates itself), the caller's XON and XOFF read by the line. It is
// received from and sent to without waiting; its mode (O_NONBLOCK), shared
// with the BBS, is never changed.
class SocketLine : public FdLine {
 public:
  SocketLine(Clock& clock, bool negotiateTelnet)
      : FdLine(clock, ReadModemLines), negotiate_(negotiateTelnet) {}
  ~SocketLine() override { Close(); }

  void Open(const LineSettings& settings) override {
    Close();
    const int fd = settings.descriptor;
    const struct stat st = HandedOverFile(settings);
    Use use;
    use.socket = true;
    int type = SOCK_STREAM;
    socklen_t size = sizeof type;
    use.packets = getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type != SOCK_STREAM;
    use.ownXonXoff = settings.XonXoff();
    AttachHandedOver(fd, st, use);
    // Where no BBS has negotiated (a board that is only a script), the door
    // offers to echo and to suppress go-aheads itself, before anything else
    // goes out, so the client sends each key as it is typed.
    if (negotiate_) {
      telnet_.AnswerOptions();
      answers_.assign(TelnetOffer());
      SendAnswers();
    }
  }

  void Close() override {
    if (!open_) return;
    Detach();
    owed_.clear();
    answers_.clear();
    telnet_ = TelnetInput();
  }

 protected:
  // Through the telnet filter.
  void TakeInput(std::string_view got, std::string& keys) override {
    telnet_.Filter(got, keys);
    answers_ += telnet_.TakeAnswers();
    SendAnswers();
  }

  std::size_t SendWithin(std::string_view bytes, MonoNanos deadline) override {
    if (!owed_.empty()) {  // the second half of a doubled 255
      owed_.erase(0, WriteWithin(owed_, deadline));
      if (!owed_.empty()) return 0;
    }
    if (!answers_.empty()) {  // telnet answers that did not go at once
      answers_.erase(0, WriteWithin(answers_, deadline));
      if (!answers_.empty()) return 0;
    }
    std::string_view chunk = bytes.substr(0, kSendChunk);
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

 private:
  // The telnet answers as far as the socket takes them now; the rest goes
  // before the next output. Never inside a doubled 255 (owed_), and not
  // while the caller holds the output.
  void SendAnswers() {
    if (answers_.empty() || !owed_.empty() || xoff_ || lost_) return;
    answers_.erase(0, WriteNow(answers_));
  }

  std::string owed_;
  const bool negotiate_;  // the door negotiates telnet itself
  std::string answers_;   // telnet negotiation still to send
  TelnetInput telnet_;
};

}  // namespace

std::unique_ptr<Line> MakeSocketLine(Clock& clock, bool negotiateTelnet) {
  return std::make_unique<SocketLine>(clock, negotiateTelnet);
}

}  // namespace yulden
