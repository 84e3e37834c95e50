#include "event/closing_scene.h"

#include <gtest/gtest.h>

#include "visit/run_context.h"

namespace yulden {
namespace {

TEST(GainNotes, OneMessagePerGainInTableOrder) {
  struct Case {
    const char* what;
    VisitGains gains;
    std::vector<Lines> notes;
  };
  VisitGains goldAndCharm;
  goldAndCharm.gold = 537;
  goldAndCharm.charm = 4;
  VisitGains skill;
  skill.skill = 3;
  VisitGains all;
  all.gold = 1; all.hitPoints = 2; all.skill = 1; all.charm = 3; all.defence = 4; all.strength = 5;
  VisitGains negative;
  negative.gold = -5; negative.skill = -2;

  const std::vector<Case> cases = {
      {"gold and charm", goldAndCharm,
       {{"You have a little more gold....", "`G537"},
        {"You might have a little more charm....", "`}4"}}},
      {"skill, one command per point", skill,
       {{"You seem to have a little more skill....", "`S", "`S", "`S"}}},
      {"every counter, in table order", all,
       {{"You have a little more gold....", "`G1"},
        {"Your hitpoints seem....", "`;2"},
        {"You might have a little more charm....", "`}3"},
        {"You seem to have a little more skill....", "`S"},
        {"You feel a little stronger....", "`M5"},
        {"Your armor seems a little heavier...", "`D4"}}},
      {"nothing gained", VisitGains{}, {}},
      {"counters below 0 write nothing", negative, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(GainNotes(c.gains), c.notes) << c.what;
}

TEST(PraiseNewsEntry, CarriesTheNameWithItsCodes) {
  EXPECT_EQ(PraiseNewsEntry("`@Bob`0"),
            (Lines{"  `@Bob`0 `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!",
                   std::string(NewsSeparator)}));
}

}  // namespace
}  // namespace yulden
