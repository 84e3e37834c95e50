#include "event/morning_scene.h"

#include "event/run_context.h"

namespace yulden {

void MorningScene(RunContext&) {}

}  // namespace yulden
