#pragma once

#include "platform/line.h"
#include "platform/local_terminal.h"

namespace yulden {

// The stdio door: a board that runs doors on standard input and output
// connects the caller to descriptors 0 and 1 (a socket, a terminal or a
// pipe pair), which the local terminal is too. What of `console` is the
// same open file as the line that `settings` hands over is left to the
// caller from now on (LocalTerminal::LeaveToCaller), so that each byte
// reaches the caller once, through the line. A console that shares nothing
// with the line (any other line, a local caller) is left as it is.
void LeaveSharedConsole(LocalTerminal& console, const LineSettings& settings);

}  // namespace yulden
