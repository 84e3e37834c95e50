#pragma once

namespace yulden {

struct RunContext;

// The greeting of a second visit on the same day.
void RefusalScreen(RunContext& run);

}  // namespace yulden
