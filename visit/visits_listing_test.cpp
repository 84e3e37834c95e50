/*
 * Compares the whole VISITS listing, character for character, with the text expected for given
 * players and state. FormatVisits reads no file and no clock, so the day, the directory and the
 * pending work are all set by hand. The first part covers order and names, the table of cases the
 * notices above the list.
 */
#include "visit/visits_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yulden {
namespace {

TEST(FormatVisits, TodaysVisitorsFirstThenTheLatestThenThoseWhoNeverCame) {
  // 12-25-2026 as a day number; the other days are counted back from it, so today - 30 is
  // 11-25-2026.
  const DayNumber today = 46381;
  // Given out of order on purpose. Players 2 and 12 share a day and must keep their order, as must
  // Ann and Dan: kInstallDay and 0 both count as never. Cécile's name is split in two literals
  // because the "c" would otherwise be read as part of the hex escape.
  const std::vector<PlayerVisit> visits = {
      {0, "`@Ann", kInstallDay},
      {1, "Bob", today - 1},
      {2,
       "`2C\x8e"
       "cile",
       today},
      {3, "Dan\x1b[2J", 0},
      {4, "Eve", today - 30},
      {12, "Fay", today},
  };
  VisitsState state;
  state.directory = "/bbs/lord/";
  state.today = today;
  // Dan's escape character is dropped and the harmless "[2J" stays. Numbers are set right in six
  // columns, and "never" is padded to the ten of a date.
  EXPECT_EQ(FormatVisits(visits, state, false),
            "YULDEN: the players' last visits; today is 12-25-2026\n"
            "Directory: /bbs/lord/\n"
            "  last visit  player  name\n"
            "  today            2  C\x8e"
            "cile\n"
            "  today           12  Fay\n"
            "  12-24-2026       1  Bob\n"
            "  11-25-2026       4  Eve\n"
            "  never            0  Ann\n"
            "  never            3  Dan[2J\n"
            "6 players, 2 came today.\n");
  // On a UTF-8 screen the name's code page 437 letter is an A with diaeresis.
  EXPECT_NE(FormatVisits(visits, state, true)
                .find("  today            2  C\xc3\x84"
                      "cile\n"),
            std::string::npos);

  struct Case {
    const char* what;
    VisitsState state;
    std::vector<PlayerVisit> visits;
    std::string text;
  };
  VisitsState pending = state;
  // The flag says whether the paying run is gone: true gives "was cut short", false "is being
  // paid".
  pending.payouts = {{7, today, true}, {3, today - 1, false}};
  pending.goneLocks = {"YULDEN.DTX", "MAIL7.DAX"};
  // Unlike in a player's name, a control character here is not dropped but written out as \x1B.
  pending.journalFaults = {"part 2: a lock entry names \x1b[2J"};
  VisitsState missing = state;
  missing.stampsMissing = true;
  // A name that would send commands to the sysop's terminal is shown inert.
  missing.directory = "/bbs/\x1b[2J/";
  // The counts also cover the singular "1 player" and an empty list, which has no column heading.
  const Case cases[] = {
      {"a pay-out pending",
       pending,
       {{7, "Gus", today}},
       "YULDEN: the players' last visits; today is 12-25-2026\n"
       "Directory: /bbs/lord/\n"
       "A pay-out is pending: player 7's visit of 12-25-2026 was cut short while it was paid;"
       " the next run of YULDEN finishes it.\n"
       "A pay-out is pending: player 3's visit of 12-24-2026 is being paid by a run at work.\n"
       "Lock files left by a run that is gone: YULDEN.DTX MAIL7.DAX; the next run of YULDEN"
       " removes them.\n"
       "YULDEN.DTJ fails its checks (part 2: a lock entry names \\x1B[2J); the next run of"
       " YULDEN sets that aside.\n"
       "  last visit  player  name\n"
       "  today            7  Gus\n"
       "1 player, 1 came today.\n"},
      {"not installed, no players",
       missing,
       {},
       "YULDEN: the players' last visits; today is 12-25-2026\n"
       "Directory: /bbs/\\x1B[2J/\n"
       "YULDEN.DTE is missing: YULDEN is not installed in /bbs/\\x1B[2J/\n"
       "0 players, 0 came today.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatVisits(c.visits, c.state, false), c.text) << c.what;
}

}  // namespace
}  // namespace yulden
