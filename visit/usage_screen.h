#pragma once

namespace yulden {

class DirectScreen;

void UsageScreen(DirectScreen& screen);

}  // namespace yulden
