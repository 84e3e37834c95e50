/*
 * Checks the log line's wording for each stage on a FakeRun, calling VisitLogText directly so that
 * nothing has to be logged. The same run is first asked without gains and then with them.
 */
#include "visit/visit_log.h"

#include <gtest/gtest.h>

#include <string>

#include "event/run_context.h"
#include "tests/support/fake_run.h"

namespace yulden {
namespace {

// What each way out of a visit says, and what a paid visit lists.
TEST(VisitLogText, SaysWhatWasPaidOrWhyNothingWas) {
  using Stage = VisitLog::Stage;
  FakeRun fake(FakeRun::Caller::kClosed);
  RunContext& run = fake.run;
  run.drop.playerNumber = 7;
  run.plainName = "Ann";
  // The colour code in front must be gone when the present for Bob is named below.
  run.friendOf = {"`2Bob", 1};
  const std::string who = "player 7 Ann: ";
  EXPECT_EQ(VisitLogText(run, Stage::kStarted),
            who + "nothing paid: the visit ended before the day was looked up");
  EXPECT_EQ(VisitLogText(run, Stage::kRepeat),
            who + "repeat visit; nothing paid: visited today already");
  EXPECT_EQ(VisitLogText(run, Stage::kFirst),
            who + "first visit; nothing paid: the visit ended before its pay-out");
  // Compares only the beginning: rfind with position 0 can match nowhere but at the start.
  EXPECT_EQ(VisitLogText(run, Stage::kPaying)
                .rfind(who + "first visit; the pay-out stopped at a fault", 0),
            0u);
  // No gain is set yet, so this is the paid visit with nothing to list.
  EXPECT_EQ(VisitLogText(run, Stage::kPaid), who + "first visit; the day counted, nothing to pay");

  run.gains.gold = 150;
  run.gains.charm = 2;
  // Only whether these two are empty counts; their own words do not appear in the line.
  run.post.friendPresent = {"a present"};
  run.post.exchangeNews = {"an exchange"};
  EXPECT_EQ(
      VisitLogText(run, Stage::kPaid),
      who + "first visit; paid 150 gold, 2 charm, a present for Bob, the exchange in the news");
  // Nothing of the gains is said where nothing was paid.
  EXPECT_EQ(VisitLogText(run, Stage::kFirst),
            who + "first visit; nothing paid: the visit ended before its pay-out");
}

}  // namespace
}  // namespace yulden
