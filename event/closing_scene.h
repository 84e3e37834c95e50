#pragma once

#include <functional>

namespace yulden {

struct RunContext;

// The end of every visit, in three steps that Visit takes with the pay-out
// between them: the dedication and the farewell line; the farewell's pause
// (36 ticks), with `work` done at its start while the farewell is on both
// screens; and the leaving: the screen cleared, the cursor home and shown,
// grey on black, and the door closed.
void Farewell(RunContext& run);
void FarewellPause(RunContext& run, const std::function<void()>& work);
[[noreturn]] void LeaveDoor(RunContext& run);

}  // namespace yulden
