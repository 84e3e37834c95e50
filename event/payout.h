#pragma once

#include <string>
#include <vector>

#include "base/text.h"

namespace yulden {

struct RunContext;
struct VisitGains;

// The mail notes that pay out the gains, one message per counter above 0,
// in table order.
std::vector<Lines> GainNotes(const VisitGains& gains);
Lines PraiseNewsEntry(const std::string& playerName);

// The end of a visit's writes, as one unit: the praise now and then (one
// visit in five, repeat visits included), then, unless the player's stamp
// already says today, the visit's post (the friend's present, the exchange
// news) and the gain notes, and last today's stamp. The stamp is locked from
// its first reading to its writing, so the same player on two nodes at once
// is paid once; nothing ends the run inside the unit (a hang-up or a signal
// is taken after it).
void PayOut(RunContext& run);

}  // namespace yulden
