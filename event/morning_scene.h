#pragma once

namespace yulden {

struct RunContext;

// The morning: waking, the stocking, the eight presents, the friend's present and the news.
void MorningScene(RunContext& run);

}  // namespace yulden
