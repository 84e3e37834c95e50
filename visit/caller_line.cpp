/*
 * Turns the drop file's comm fields into settings for a handed-over descriptor or a device to
 * open.
 */
#include "visit/caller_line.h"

#include <string>

#include "base/text.h"
#include "platform/line_serial.h"

namespace yulden {

LineSettings CallerLine(const DropInfo& drop) {
  LineSettings line;
  line.lineSpeed = drop.baudRate;
  line.commPort = drop.commPort;
  line.handedOver = TrimText(drop.commMethod) != "INTERNAL";
  line.flowControl = 3;  // hardware handshake and XON/XOFF
  // Must come before the port is parsed: a local caller's "abc" would otherwise be a fault.
  if (line.IsLocal()) return line;
  if (line.handedOver) {
    line.descriptor = CommPortNumber(drop.commPort);
    return line;
  }
  const std::string port = TrimText(drop.commPort);
  line.device = port.starts_with('/') ? port : SerialPortDevice(CommPortNumber(drop.commPort));
  return line;
}

}  // namespace yulden
