#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/cursor_report.h"
#include "platform/line.h"

namespace yulden {

// Reads a device's modem lines (TIOCM_* bits); nullopt for a descriptor that
// has none, such as a socket or a pseudo-terminal. Tests stand in for it to
// give a pseudo-terminal a carrier detect and a clear-to-send of their
// choosing.
using ModemLineReader = std::function<std::optional<int>(int fd)>;
std::optional<int> ReadModemLines(int fd);

// What every line over a descriptor shares: the receive buffer and its cap,
// the carrier poll, sends in bounded attempts, the test whether a send that
// took nothing was held by the caller's XOFF, the caller's XON and XOFF
// taken out of the input where the kernel does not take them, and the
// descriptor that the BBS hands over taken as the program's own. The
// descriptor's mode and how it is taken and given back are the lines' own;
// so is what the received bytes become (TakeInput).
class FdLine : public Line {
 public:
  // Keys read ahead and not yet taken by the program; past it the input
  // waits in the descriptor (the kernel's buffer, and the caller's side
  // after it), so nothing typed ahead is lost.
  static constexpr std::size_t kInputCap = std::size_t{64} * 1024;
  // The most one attempt to hand bytes over waits, also while the caller
  // holds the output.
  static constexpr MonoNanos kSendWait = kSecond / 10;
  // The rest of a cursor report comes this soon after its start, or the
  // bytes held back as its start are keys.
  static constexpr MonoNanos kReportGap = kSecond / 10;
  // Most bytes one send takes on a line that the BBS handed over.
  static constexpr std::size_t kSendChunk = std::size_t{16} * 1024;
  // While the caller's XOFF holds the output, input is read on past the
  // receive buffer's cap so that the XON behind the keys typed ahead is
  // seen; the keys are kept up to this many, which no caller types (only a
  // flood gets past it, and loses what comes past it).
  static constexpr std::size_t kHeldInputCap = std::size_t{1024} * 1024;

  // A send on a line that the BBS handed over: while the caller's XOFF
  // holds the output it waits for XON (within kSendWait), then the bytes go
  // through SendWithin. Without an open line everything counts as sent.
  Sent Send(std::string_view bytes) override;
  bool CarrierLost() override;
  std::optional<std::uint8_t> ReadByte() override;
  // The descriptor: none once the carrier is gone, and none while the
  // receive buffer is at its cap (the descriptor then stays readable until
  // the program takes keys, and a wait on it would end at once). A look
  // while input is held back as the start of a cursor report, when it is
  // given up as keys.
  Watch Watching() const override;
  void ExpectCursorReport() override { report_.Expect(); }
  std::optional<int> CursorReportColumn() override;

 protected:
  FdLine(Clock& clock, ModemLineReader modem) : clock_(clock), modem_(std::move(modem)) {}

  // How the descriptor is to be read and written once it is taken over.
  struct Use {
    bool socket = false;         // read as a socket; send() without SIGPIPE to a socket
    bool packets = false;        // a read takes one packet: a short one is no sign of the end
    bool kernelXonXoff = false;  // the kernel obeys the caller's XON/XOFF (IXON)
    bool rtsCts = false;         // the hardware handshake may hold a send back
    bool carrierDetect = false;  // the carrier is also the DCD modem line
    bool ownXonXoff = false;     // the line takes the caller's XON/XOFF out of the input
    // The descriptor read (or written) is the BBS's own, in a mode that is
    // never changed and may be blocking: it is read only when poll finds
    // input, and written only as much as poll says it takes at once
    // (WriteWhenReady). A socket needs neither: it is received from and
    // sent to without waiting.
    bool readWhenReady = false;
    bool writeWhenReady = false;
  };
  // Reads `fd` and writes `outFd` (the same descriptor when it is -1).
  void Attach(int fd, const Use& use, int outFd = -1);
  // Forgets the descriptor and everything read from it, and closes the
  // descriptors of the program's own that AttachHandedOver opened.
  void Detach();

  // The descriptor that `settings` hands over, and what it is. Throws
  // std::runtime_error when it is not open, or is one of the program's own.
  static struct stat HandedOverFile(const LineSettings& settings);
  // Attaches the descriptor `fd` (`st` its file) that the BBS handed over:
  // read and written through descriptors of the program's own
  // (OpenOwnDescriptor) where they can be had, else the BBS's own when it
  // is ready; a caller on a pipe pair is answered on the other pipe
  // (HandedOverOutputFd).
  void AttachHandedOver(int fd, const struct stat& st, Use use);
  // The bytes of one send, after the caller's XON: as much of `bytes` as
  // the line takes by `deadline`. Plain bytes, at most kSendChunk, by
  // default.
  virtual std::size_t SendWithin(std::string_view bytes, MonoNanos deadline) {
    return WriteWithin(bytes.substr(0, kSendChunk), deadline);
  }

  // The bytes read from the descriptor as keys, appended to `keys`; never
  // more bytes than came. Plain bytes by default.
  virtual void TakeInput(std::string_view got, std::string& keys) { keys.append(got); }
  // Reads what has arrived without waiting, until `cap` keys are buffered;
  // then the rest stays in the descriptor. With `scanPastCap` it reads on
  // and TakeInput sees every byte, but keys past the cap are dropped.
  void Fill(std::size_t cap = kInputCap, bool scanPastCap = false);
  // One read that does not wait: as read(2), with EAGAIN when nothing has
  // come.
  ssize_t ReadNow(char* buf, std::size_t size);
  // One write that does not wait; 0 when the descriptor takes nothing now.
  std::size_t WriteNow(std::string_view data);
  // What the descriptor takes now, or once it can take bytes before
  // `deadline`. Nothing handed over: held_ tells whether the caller's XOFF
  // (obeyed by the kernel) held it.
  std::size_t WriteWithin(std::string_view data, MonoNanos deadline);
  // The DCD modem line is off (only a device with modem lines says so).
  bool CarrierDetectOff();
  bool HasModemLines() const { return modem_(fd_).has_value(); }

  Clock& clock_;
  int fd_ = -1;
  int outFd_ = -1;
  bool open_ = false;
  bool lost_ = false;
  bool held_ = false;  // the send under way found the output held by the caller
  bool xoff_ = false;  // the caller's last word was XOFF (Use::ownXonXoff)

 private:
  // A fresh buffer and state, with the line open or not.
  void ClearState(bool open);
  bool HeldByCaller();
  // Reads input until the caller's XON comes or `deadline` passes; false
  // when it did not come.
  bool AwaitXon(MonoNanos deadline);
  // The bytes read as keys, with the caller's XON and XOFF taken out when
  // the line takes them itself.
  void Take(std::string_view got, std::string& keys);
  // Keys held back as the start of a cursor report for kReportGap become
  // keys.
  void ReleaseStaleReport();

  ModemLineReader modem_;
  Use use_;
  bool sendOut_ = false;  // outFd_ is a socket
  std::string in_;
  std::size_t head_ = 0;
  CursorReportFilter report_;
  MonoNanos reportHeldSince_ = 0;
  std::string taken_;             // one read's keys on their way through report_
  int ownIn_ = -1, ownOut_ = -1;  // the program's own for a handed-over descriptor
};

}  // namespace yulden
