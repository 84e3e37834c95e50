#include "event/closing_scene.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <set>
#include <string>

#include "door/program_end.h"
#include "platform/signals.h"
#include "tests/support/closing_run.h"

namespace yulden {
namespace {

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
    ClosingRun closing({2});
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
    ClosingRun closing({draw});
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
    ClosingRun closing({2}, FakeRun::Caller::kRemoteAnsi);
    closing.run.gains.gold = 537;
    closing.dir.WriteFile("YULDEN.DTX", "K\r\n");
    const MonoNanos start = closing.clock.Now();
    // The farewell's pause ends about two seconds in; the wait for the
    // stamps' lock is under way at three seconds, and the lock goes at six.
    closing.clock.At(start + 3 * kSecond, [&] {
      if (cut == Cut::kCarrier)
        closing.line.carrierLost = true;
      else
        raise(SIGHUP);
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
    EXPECT_NE(closing.terminal.written.find("Waiting for file access... "), std::string::npos)
        << what;
    EXPECT_EQ(closing.terminal.written.find("Error Writing"), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace yulden
