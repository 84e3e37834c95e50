#pragma once

#include <memory>
#include <string>

#include "platform/fd_line.h"
#include "platform/line.h"

namespace yulden {

class Clock;

// The device a serial line opens: a comm port text that begins with "/" is
// the device's path, port n is /dev/ttyS<n-1>. Empty when the settings name
// no port.
std::string SerialDevicePath(const LineSettings& settings);

std::unique_ptr<Line> MakeSerialLine(Clock& clock, ModemLineReader modem);

}  // namespace yulden
