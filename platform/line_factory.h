#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/line.h"

namespace yulden {

// The line of the kind that the descriptor `settings` hands over is: a
// socket, a terminal, or else a pipe (which also stands for a descriptor
// that is not open, and says so when it is opened).
std::unique_ptr<Line> MakeHandedOverLine(Clock& clock, const LineSettings& settings,
                                         bool negotiateTelnet = false);

// The one choice of the line's kind: the serial device for comm method
// INTERNAL, else the line handed over. It makes the line and changes nothing
// else (a line on the local terminal's own descriptors is the door's to
// tell the console: shared_console).
LineFactory DefaultLineFactory(Clock& clock, bool negotiateTelnet = false);

}  // namespace yulden
