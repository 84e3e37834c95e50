#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/line.h"

namespace yulden {

class Clock;

// The device a serial line opens: a comm port text that begins with "/" is
// the device's path, port n is /dev/ttyS<n-1>. Empty when the settings name
// no port.
std::string SerialDevicePath(const LineSettings& settings);

// Reads a device's modem lines (TIOCM_* bits); nullopt for a device that has
// none, such as a pseudo-terminal. Tests stand in for it to give a
// pseudo-terminal a carrier detect and a clear-to-send of their choosing.
using ModemLineReader = std::function<std::optional<int>(int fd)>;
std::optional<int> ReadModemLines(int fd);

std::unique_ptr<Line> MakeSerialLine(Clock& clock, ModemLineReader modem);

}  // namespace yulden
