#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/fd_line.h"
#include "platform/line.h"

namespace yulden {

class Clock;

// The device of the standard serial port `port`: port n is /dev/ttyS<n-1>;
// empty for a number below 1, which names no port.
std::string SerialPortDevice(int port);

// How many bytes a device holds that it has not sent yet (TIOCOUTQ); -1
// when it cannot tell. A pseudo-terminal counts them sent as soon as its
// far end may read them. Tests stand in for it to give a pseudo-terminal a
// queue like a serial port's.
using OutputQueueReader = std::function<int(int fd)>;
int ReadOutputQueue(int fd);

std::unique_ptr<Line> MakeSerialLine(Clock& clock, ModemLineReader modem,
                                     OutputQueueReader queue = ReadOutputQueue);

}  // namespace yulden
