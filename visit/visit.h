#pragma once

#include <string>

#include "event/run_context.h"

namespace yulden {

// One player's visit, from the drop file to the closing scene. Ends by
// throwing ProgramEnd.
[[noreturn]] void Visit(RunContext& run, const std::string& dropFileName);

}  // namespace yulden
