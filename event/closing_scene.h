#pragma once

#include <string>

#include "hostfiles/news_mail.h"

namespace yulden {

struct RunContext;
struct VisitGains;

// The mail notes that pay out the gains, one message per counter above 0,
// in table order.
std::vector<Lines> GainNotes(const VisitGains& gains);
Lines PraiseNewsEntry(const std::string& playerName);

// Dedication, farewell, praise now and then, the gains as mail, today's
// day stamp, and the end of the run.
[[noreturn]] void ClosingScene(RunContext& run);

}  // namespace yulden
