#pragma once

namespace yulden {

struct RunContext;

// The night picture: stars, trees, the big tree with its lights, the greeting and the twinkling sky until a key.
void TreeScene(RunContext& run);

}  // namespace yulden
