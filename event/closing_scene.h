#pragma once

#include <string>

#include "event/payout.h"

namespace yulden {

struct RunContext;

// Dedication, farewell, the visit's writes with today's day stamp (PayOut),
// and the end of the run.
[[noreturn]] void ClosingScene(RunContext& run);

}  // namespace yulden
