#include "event/tree_scene.h"

#include "event/run_context.h"

namespace yulden {

void TreeScene(RunContext&) {}

}  // namespace yulden
