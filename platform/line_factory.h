#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/line.h"
#include "platform/local_terminal.h"

namespace yulden {

// The line of the kind that the descriptor `settings` hands over is: a
// socket, a terminal, or else a pipe (which also stands for a descriptor
// that is not open, and says so when it is opened).
std::unique_ptr<Line> MakeHandedOverLine(Clock& clock, const LineSettings& settings,
                                         bool negotiateTelnet = false);

// The one choice of the line's kind: the serial device for comm method
// INTERNAL, else the line handed over; one handed over on the local
// terminal's own descriptors (the stdio door) tells `console` so at once
// (line_stdio).
LineFactory DefaultLineFactory(Clock& clock, LocalTerminal& console, bool negotiateTelnet = false);

}  // namespace yulden
