#pragma once

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace yulden {

// The line that DEBUG.MUL gets for `errorText` at `when`: the text with its
// control characters written visibly (ESC as \x1B), " Date >", the date as
// mm-dd-yyyy, a blank, the time as hh:mm:ss, and CR LF.
std::string DiagnosticLine(std::string_view errorText, const LocalDateTime& when);

// Appends `line` to DEBUG.MUL in the current directory (created when
// missing) with one write, so lines of several nodes never mix. A log that
// cannot be written is passed over: there is nowhere left to tell.
void AppendDiagnosticLog(std::string_view line);

}  // namespace yulden
