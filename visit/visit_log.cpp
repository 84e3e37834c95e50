/*
 * Builds the system log line of a visit and sends it when the VisitLog is destroyed. The visit
 * only moves the stage forward; the text is made at the end, from what the RunContext holds by
 * then. The RunContext must therefore outlive the log. Gains are listed for the kPaid stage alone.
 */
#include "visit/visit_log.h"

#include <string>
#include <vector>

#include "event/color_codes.h"
#include "event/run_context.h"
#include "platform/diagnostic_log.h"

namespace yulden {
namespace {

// "150 gold, 2 hit points, ..., a present for Bob, the exchange in the
// news"; empty when the visit brought nothing.
std::string Paid(const RunContext& run) {
  std::vector<std::string> parts;
  auto count = [&](int amount, const char* what) {
    // Amounts of zero or less are left out, so 150 gold and 0 skill give just "150 gold".
    if (amount > 0) parts.push_back(std::to_string(amount) + " " + what);
  };
  const VisitGains& gains = run.gains;
  count(gains.gold, "gold");
  count(gains.hitPoints, "hit points");
  count(gains.skill, "skill");
  count(gains.charm, "charm");
  count(gains.defence, "defence");
  count(gains.strength, "strength");
  if (!run.post.friendPresent.empty()) {
    // The name is added behind this text: stripping the colour codes appends to its target.
    std::string present = "a present for ";
    StripColorCodes(run.friendOf.name, present);
    parts.push_back(present);
  }
  if (!run.post.exchangeNews.empty()) parts.push_back("the exchange in the news");
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += ", ";
    text += part;
  }
  return text;
}

}  // namespace

std::string VisitLogText(const RunContext& run, VisitLog::Stage stage) {
  using Stage = VisitLog::Stage;
  std::string text = "player " + std::to_string(run.drop.playerNumber) + " " + run.plainName + ": ";
  // Every stage but kPaid returns its full sentence here; kPaid goes on to the list below.
  switch (stage) {
    case Stage::kStarted:
      return text + "nothing paid: the visit ended before the day was looked up";
    case Stage::kRepeat:
      return text + "repeat visit; nothing paid: visited today already";
    case Stage::kFirst:
      return text + "first visit; nothing paid: the visit ended before its pay-out";
    case Stage::kPaying:
      return text +
             "first visit; the pay-out stopped at a fault (DEBUG.MUL has it; "
             "what it committed the next run finishes)";
    case Stage::kPaid:
      break;
  }
  // Empty when a paid visit brought nothing, which gets its own wording instead of a bare "paid".
  const std::string paid = Paid(run);
  return text + "first visit; " +
         (paid.empty() ? "the day counted, nothing to pay" : "paid " + paid);
}

// Runs also while ProgramEnd or a fault unwinds the visit. An exception leaving a destructor would
// terminate the program, so none may pass.
VisitLog::~VisitLog() {
  try {
    LogInformation(VisitLogText(run_, stage_));
  } catch (...) {
    // No memory for the line: the visit's end matters more than its record.
  }
}

}  // namespace yulden
