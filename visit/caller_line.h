#pragma once

#include "hostfiles/drop_file.h"
#include "platform/line.h"

namespace yulden {

// The caller's line as the drop file describes it; the one reading of the
// comm port. A local caller (line speed 0) has no line, and its comm port
// means nothing. Comm method INTERNAL: the serial device that the program
// opens, the comm port's path as it is when it begins with "/", else port n
// (SerialPortDevice: 1 is /dev/ttyS0). Any other method: the descriptor
// that the BBS hands over, the comm port's number. A comm port that is
// neither a path nor a number is a fault that names it (CommPortNumber).
LineSettings CallerLine(const DropInfo& drop);

}  // namespace yulden
