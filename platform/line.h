#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace yulden {

// The caller's line as the drop file describes it, its comm port read
// already (by the visit).
struct LineSettings {
  std::int32_t lineSpeed = 0;  // bits per second; 0 for a caller at the local keyboard
  // A caller at the local keyboard: there is no line.
  bool IsLocal() const { return lineSpeed == 0; }
  // True: the BBS hands the line over as the open descriptor `descriptor`;
  // false (comm method INTERNAL): the program opens the serial device
  // `device` itself.
  bool handedOver = true;
  int descriptor = 0;
  std::string device;    // empty when the comm port names no device
  std::string commPort;  // the drop file's text as it is, for the messages that name it
  int flowControl = 3;   // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
  bool XonXoff() const { return flowControl == 1 || flowControl == 3; }
  bool RtsCts() const { return flowControl == 2 || flowControl == 3; }
};

// The caller's line, whatever carries it (one class per kind: the null
// line, a socket, a terminal, a pipe pair, a serial device; line_factory
// chooses). One thread uses it. A send that waits gives up when the
// carrier drops.
class Line {
 public:
  virtual ~Line() = default;

  // Takes the line over. Throws std::runtime_error when the line cannot be
  // used at all (a descriptor that is not open).
  virtual void Open(const LineSettings& settings) = 0;
  // Gives the line back as it was found.
  virtual void Close() = 0;
  // The run is ending: what is sent from now on is its last output. A line
  // whose caller's handshake keeps it from taking that output (a serial
  // device whose caller holds CTS low) gives up on it instead of holding
  // the run, and the rest counts as sent.
  virtual void Ending() {}
  virtual bool CarrierLost() = 0;
  // The next received byte, or nothing when none has come; with none
  // buffered, what has arrived is read in first.
  virtual std::optional<std::uint8_t> ReadByte() = 0;

  // What one Send did.
  struct Sent {
    std::size_t bytes = 0;  // how many of the bytes the line took
    // Nothing went because the caller's XOFF holds the output, which is no
    // failure of the line (the wait lasts until XON, a hang-up or the end of
    // the caller's time).
    bool held = false;
    bool operator==(const Sent&) const = default;
  };
  // One bounded attempt (about a tenth of a second at most) to hand bytes to
  // the line. Takes 0 bytes when none could go, for instance because the
  // carrier dropped. Without an open line everything counts as sent.
  virtual Sent Send(std::string_view bytes) = 0;

  // What a blocking wait on the line watches.
  struct Watch {
    // A descriptor that becomes readable when input or a hang-up arrives;
    // -1 when there is none.
    int fd = -1;
    // How often the wait must look at the line: at the carrier, on a line
    // whose carrier can drop without waking `fd` (a modem's carrier
    // detect), and at input held back as the possible start of a cursor
    // report, which becomes keys when nothing follows it; 0 when neither
    // needs a look.
    MonoNanos lookEvery = 0;
  };
  // How to wait on the line now; nothing to watch by default.
  virtual Watch Watching() const { return {}; }

  // The caller's terminal was asked for its cursor position (ESC [ 6 n):
  // its report (ESC [ row ; column R) is taken out of the input, whenever it
  // comes, and never becomes keys.
  virtual void ExpectCursorReport() {}
  // The report's column, once it has come (what has arrived is read in);
  // nothing until then.
  virtual std::optional<int> CursorReportColumn() { return std::nullopt; }
};

// Thrown by Open when the port cannot be opened at all. The run ends as
// if the carrier had dropped, with what() in the diagnostic log.
class PortOpenFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No line at all: local mode, and every moment before the door opens and
// after it closes (line_none).
std::unique_ptr<Line> MakeNullLine();
// A telnet socket that the BBS hands over (line_socket). With
// `negotiateTelnet` the door negotiates itself (TelnetOffer, and answers to
// the client) instead of the BBS.
std::unique_ptr<Line> MakeSocketLine(Clock& clock, bool negotiateTelnet);
// A terminal device that the BBS hands over (line_terminal).
std::unique_ptr<Line> MakeTerminalLine(Clock& clock);
// A pipe pair, or another byte stream, that the BBS hands over (line_pipe).
std::unique_ptr<Line> MakePipeLine(Clock& clock);
// A serial device that the program opens itself, comm method INTERNAL
// (line_serial).
std::unique_ptr<Line> MakeSerialLine(Clock& clock);

// The descriptor to which a line handed over on descriptor `fd` writes:
// `fd` itself, except that a descriptor 0 that cannot be written (the read
// end of a pipe: a board that runs doors on standard input and output over
// a pipe pair) is answered on descriptor 1.
int HandedOverOutputFd(int fd);

// Makes the line of the kind that a set of settings names, not open yet: the
// door asks for it as soon as the visit names the line (line_factory has the
// program's own choice; a test gives its fakes).
using LineFactory = std::function<std::unique_ptr<Line>(const LineSettings&)>;

}  // namespace yulden
