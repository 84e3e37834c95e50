#pragma once

namespace yulden {

struct RunContext;

// The evening before the holiday: three screens of story.
void EveningStory(RunContext& run);

}  // namespace yulden
