#include "event/payout.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "door/program_end.h"
#include "platform/signals.h"
#include "hostfiles/news_mail.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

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

using e2e::LordDir;
using namespace std::string_literals;

// YULDEN.DTE grown to player 1's record: a record of zeros, then 37249
// (24 December 2001).
const std::string kZeroThenDec24 = "\0\0\0\0\x81\x91\0\0"s;

// A local visit of player 1 on 24 December 2001, closed with one key.
struct Closing : FakeRun {
  explicit Closing(std::vector<int> draws = {}, Caller caller = Caller::kLocal)
      : FakeRun(caller, std::move(draws)) {
    run.programDir = dir.Dir();
    run.drop.playerNumber = 1;
    run.drop.playerName = "`@Bob";
    run.plainName = "Bob";
    terminal.keys.push_back("x");
  }

  LordDir dir;
};

TEST(ClosingScene, PaysOutTheGainsStampsTheDayAndEndsTheRun) {
  struct Case {
    const char* what;
    VisitGains gains;
    const char* mail;  // nullptr: no mail file at all
  };
  VisitGains goldAndCharm;
  goldAndCharm.gold = 537;
  goldAndCharm.charm = 4;
  VisitGains threeSkill;
  threeSkill.skill = 3;
  const Case cases[] = {
      {"three skill points", threeSkill,
       "You seem to have a little more skill....\r\n`S\r\n`S\r\n`S\r\n"},
      {"gold and charm", goldAndCharm,
       "You have a little more gold....\r\n`G537\r\n"
       "You might have a little more charm....\r\n`}4\r\n"},
      {"nothing gained", VisitGains{}, nullptr},
  };
  for (const Case& c : cases) {
    Closing closing({2});
    closing.run.gains = c.gains;
    EXPECT_THROW(CloseVisit(closing.run), ProgramEnd) << c.what;
    if (c.mail)
      EXPECT_EQ(closing.dir.ReadFile("MAIL1.DAT"), c.mail) << c.what;
    else
      EXPECT_FALSE(closing.dir.Exists("MAIL1.DAT")) << c.what;
    // Record 2 holds today, record 1 the zeros of a grown file.
    EXPECT_EQ(closing.dir.ReadFile("YULDEN.DTE"), kZeroThenDec24) << c.what;
    std::set<std::string> files = {"YULDEN.DTE"};
    if (c.mail) files.insert("MAIL1.DAT");
    EXPECT_EQ(closing.dir.FileNames(), files) << c.what;  // no lock file left
  }
}

TEST(ClosingScene, PraisesThePlayerInTheNewsWhenTheDrawOfFiveIsOne) {
  for (int draw = 1; draw <= 5; ++draw) {
    Closing closing({draw});
    EXPECT_THROW(CloseVisit(closing.run), ProgramEnd);
    EXPECT_EQ(closing.random.asked.front(), 5);
    if (draw == 1)
      EXPECT_EQ(closing.dir.ReadFile("LogNow.TXT"),
                "  `@Bob `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!\r\n"
                "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n");
    else
      EXPECT_FALSE(closing.dir.Exists("LogNow.TXT")) << "draw " << draw;
  }
}

// Another node holds the stamps' lock while the notes are written, and the
// caller leaves (the line drops, or the BBS sends SIGHUP) during the wait.
// The notes are in the mail already, so the visit must still be counted:
// the run ends once the stamp is written, and leaves no lock behind.
TEST(ClosingScene, AHangUpWhileTheWritesWaitForALockIsTakenAfterTheStamp) {
  enum class Cut { kCarrier, kSignal };
  InstallSignalHandlers();
  for (Cut cut : {Cut::kCarrier, Cut::kSignal}) {
    const char* what = cut == Cut::kCarrier ? "carrier lost" : "SIGHUP";
    Closing closing({2}, FakeRun::Caller::kRemoteAnsi);
    closing.run.gains.gold = 537;
    closing.dir.WriteFile("YULDEN.DTX", "K\r\n");
    const MonoNanos start = closing.clock.Now();
    // The farewell's pause ends about two seconds in; the wait for the
    // stamps' lock is under way at three seconds, and the lock goes at six.
    closing.clock.At(start + 3 * kSecond, [&] {
      if (cut == Cut::kCarrier) closing.line.carrierLost = true;
      else raise(SIGHUP);
    });
    closing.clock.At(start + 6 * kSecond,
                     [&] { std::filesystem::remove(closing.dir.File("YULDEN.DTX")); });
    EXPECT_THROW(CloseVisit(closing.run), ProgramEnd) << what;
    ClearHangupForTest();

    EXPECT_EQ(closing.dir.ReadFile("MAIL1.DAT"), "You have a little more gold....\r\n`G537\r\n")
        << what;
    EXPECT_EQ(closing.dir.ReadFile("YULDEN.DTE"), kZeroThenDec24) << what;
    EXPECT_EQ(closing.dir.FileNames(), (std::set<std::string>{"MAIL1.DAT", "YULDEN.DTE"})) << what;
    // Waited, and ended as a hang-up, not as a line that takes nothing.
    EXPECT_NE(closing.terminal.written.find("Waiting for file access... "), std::string::npos) << what;
    EXPECT_EQ(closing.terminal.written.find("Error Writing"), std::string::npos) << what;
  }
}

// The morning's post (a present for Ann, player 7, and the exchange news)
// goes out with the gains and the stamp, beside the program whatever the
// current directory, into the friend's file of any spelling.
TEST(PayOut, WritesTheVisitsPostWithTheGainsAndTheStamp) {
  Closing closing({1});
  closing.run.friendOf = {"`#Ann", 7};
  closing.run.post.friendPresent = {"`@Yuldens Greetings!", "`@Bob `2has sent you 5`2 gold pieces for the holiday.", "`G5", " "};
  closing.run.post.exchangeNews = {"  `#Ann `0G`2ave `@Bob `0A `0G`2ift", std::string(NewsSeparator)};
  closing.run.gains.gold = 12;
  closing.dir.WriteFile("mail7.dat", "old\r\n");
  LordDir elsewhere;
  InDirectory there(elsewhere.Path());
  PayOut(closing.run);

  EXPECT_EQ(closing.dir.ReadFile("mail7.dat"),
            "old\r\n`@Yuldens Greetings!\r\n`@Bob `2has sent you 5`2 gold pieces for the "
            "holiday.\r\n`G5\r\n \r\n");
  EXPECT_EQ(closing.dir.ReadFile("LogNow.TXT"),
            "  `#Ann `0G`2ave `@Bob `0A `0G`2ift\r\n" + std::string(NewsSeparator) + "\r\n"
            "  `@Bob `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!\r\n" +
            std::string(NewsSeparator) + "\r\n");
  EXPECT_EQ(closing.dir.ReadFile("MAIL1.DAT"), "You have a little more gold....\r\n`G12\r\n");
  EXPECT_EQ(closing.dir.ReadFile("YULDEN.DTE"), kZeroThenDec24);
  EXPECT_EQ(closing.dir.FileNames(),
            (std::set<std::string>{"LogNow.TXT", "MAIL1.DAT", "YULDEN.DTE", "mail7.dat"}));
  EXPECT_TRUE(elsewhere.FileNames().empty());
}

// The same player on another node had the day's visit meanwhile: this one
// writes nothing of its own visit, as a repeat visit closes, praise and
// stamp alone.
TEST(PayOut, APlayerCountedTodayByAnotherNodeMeanwhileIsPaidNothing) {
  for (int draw : {1, 2}) {
    Closing closing({draw});
    closing.run.friendOf = {"`#Ann", 7};
    closing.run.post.friendPresent = {"`@Yuldens Greetings!", "`G5", " "};
    closing.run.post.exchangeNews = {"  `#Ann `0G`2ave `@Bob `0A `0G`2ift", std::string(NewsSeparator)};
    closing.run.gains.gold = 12;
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
