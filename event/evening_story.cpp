#include "event/evening_story.h"

#include "event/run_context.h"

namespace yulden {

void EveningStory(RunContext&) {}

}  // namespace yulden
