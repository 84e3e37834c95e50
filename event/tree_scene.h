#pragma once

namespace yulden {

struct RunContext;

// The night picture: stars, trees, the big tree with its lights, the greeting
// and the twinkling sky until a key.
void TreeScene(RunContext& run);

// The sky twinkles until a key arrives: each pass draws a number, and one in
// about 61 lights a star for 2 ticks. Ends after the pass that finds a key,
// a key typed ahead included.
void TwinkleUntilKey(RunContext& run);

}  // namespace yulden
