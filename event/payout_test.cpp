/*
 * Pins the closing writes of a visit, first as lines of text and then as files on disk. The two
 * builders of lines are compared with literal messages, while PayOut runs on a ClosingRun whose
 * friend, post and gains are filled in by hand. Its scripted draw settles the praise: 1 brings it,
 * 2 does not. The PayOut tests compare file contents and the directory's list of names, so an
 * extra file fails them as surely as a wrong line.
 */
#include "event/payout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "event/run_context.h"
#include "hostfiles/news_mail.h"
#include "tests/support/closing_run.h"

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
  // The table order is not the order of the struct's fields: charm comes before skill and strength
  // before defence, and the unequal amounts (3 and 1, 5 and 4) would show a swap.
  VisitGains all;
  all.gold = 1;
  all.hitPoints = 2;
  all.skill = 1;
  all.charm = 3;
  all.defence = 4;
  all.strength = 5;
  // Amounts below 0 must give neither a gold line nor a skill command; a mere test for nonzero
  // would let them through.
  VisitGains negative;
  negative.gold = -5;
  negative.skill = -2;

  const std::vector<Case> cases = {
      {"gold and charm",
       goldAndCharm,
       {{"You have a little more gold....", "`G537"},
        {"You might have a little more charm....", "`}4"}}},
      {"skill, one command per point",
       skill,
       {{"You seem to have a little more skill....", "`S", "`S", "`S"}}},
      {"every counter, in table order",
       all,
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

// The morning's post (a present for Ann, player 7, and the exchange news)
// goes out with the gains and the stamp, beside the program whatever the
// current directory, into the friend's file of any spelling.
TEST(PayOut, WritesTheVisitsPostWithTheGainsAndTheStamp) {
  ClosingRun closing({1});
  closing.run.friendOf = {"`#Ann", 7};
  closing.run.post.friendPresent = {
      "`@Yuldens Greetings!", "`@Bob `2has sent you 5`2 gold pieces for the holiday.", "`G5", " "};
  closing.run.post.exchangeNews = {"  `#Ann `0G`2ave `@Bob `0A `0G`2ift",
                                   std::string(NewsSeparator)};
  closing.run.gains.gold = 12;
  // The friend's file already exists under a lower-case name with a line in it: the present must
  // be appended here, not put into a new MAIL7.DAT.
  closing.dir.WriteFile("mail7.dat", "old\r\n");
  e2e::LordDir elsewhere;
  InDirectory there(elsewhere.Path());
  PayOut(closing.run);

  EXPECT_EQ(closing.dir.ReadFile("mail7.dat"),
            "old\r\n`@Yuldens Greetings!\r\n`@Bob `2has sent you 5`2 gold pieces for the "
            "holiday.\r\n`G5\r\n \r\n");
  EXPECT_EQ(closing.dir.ReadFile("LogNow.TXT"),
            "  `#Ann `0G`2ave `@Bob `0A `0G`2ift\r\n" + std::string(NewsSeparator) +
                "\r\n"
                "  `@Bob `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!\r\n" +
                std::string(NewsSeparator) + "\r\n");
  EXPECT_EQ(closing.dir.ReadFile("MAIL1.DAT"), "You have a little more gold....\r\n`G12\r\n");
  EXPECT_EQ(closing.dir.ReadFile("YULDEN.DTE"), kZeroThenDec24);
  // The full list also shows that no lock or temporary file stays behind and that player 7 got no
  // second mail file.
  EXPECT_EQ(closing.dir.FileNames(),
            (std::set<std::string>{"LogNow.TXT", "MAIL1.DAT", "YULDEN.DTE", "mail7.dat"}));
  EXPECT_TRUE(elsewhere.FileNames().empty());
}

// The same player on another node had the day's visit meanwhile: this one
// writes nothing of its own visit, as a repeat visit closes, praise and
// stamp alone.
TEST(PayOut, APlayerCountedTodayByAnotherNodeMeanwhileIsPaidNothing) {
  for (int draw : {1, 2}) {
    ClosingRun closing({draw});
    closing.run.friendOf = {"`#Ann", 7};
    closing.run.post.friendPresent = {"`@Yuldens Greetings!", "`G5", " "};
    closing.run.post.exchangeNews = {"  `#Ann `0G`2ave `@Bob `0A `0G`2ift",
                                     std::string(NewsSeparator)};
    closing.run.gains.gold = 12;
    // Today's stamp is in place before PayOut starts, which is how the other node's visit shows;
    // the post and the gold set above must then reach no file.
    closing.dir.WriteFile("YULDEN.DTE", kZeroThenDec24);
    PayOut(closing.run);
    std::set<std::string> files = {"YULDEN.DTE"};
    if (draw == 1) {
      files.insert("LogNow.TXT");
      EXPECT_EQ(closing.dir.ReadFile("LogNow.TXT"),
                "  `@Bob `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!\r\n" +
                    std::string(NewsSeparator) + "\r\n");
    }
    EXPECT_EQ(closing.dir.FileNames(), files) << draw;
    EXPECT_EQ(closing.dir.ReadFile("YULDEN.DTE"), kZeroThenDec24);
  }
}

}  // namespace
}  // namespace yulden
