/*
 * Checks the calendar against known dates and through a round trip over its whole range, then the
 * stamp file through its bytes on disk. The file tests work in a directory of their own with a
 * fake clock and terminal, so a wait for the lock shows as time passed and text written. Expected
 * bytes are built by helpers here and not by the code under test, so an error in the byte order
 * cannot cancel itself out.
 */
#include "hostfiles/day_stamps.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/case_blind_lookup.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

using namespace std::string_literals;

// Lowest byte first: Stamp(35065) is F9 88 00 00. The conversion to char keeps the low eight bits
// of each shifted value.
std::string Stamp(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(DayNumberOf, CountsDaysSinceTheThirtiethOfDecember1899) {
  // 2000 is a leap year though it divides by 100, and the 1753 case shows that days before the
  // zero day come out negative.
  const struct {
    int y, m, d;
    DayNumber day;
  } cases[] = {
      {1996, 1, 1, 35065},  {2001, 12, 25, 37250}, {2001, 12, 26, 37251},
      {2000, 2, 29, 36585}, {1753, 1, 1, -53688},  {2078, 12, 31, 65380},
  };
  for (const auto& c : cases) EXPECT_EQ(DayNumberOf(c.y, c.m, c.d), c.day) << c.y << "-" << c.m;
}

TEST(DayNumberOf, RefusesDatesOutsideItsRange) {
  // The first two lie one day outside the range at either end. 1900 divides by 100 but not by 400,
  // so it has no 29 February.
  const int bad[][3] = {{1752, 12, 31}, {2079, 1, 1},  {2001, 13, 1}, {2001, 0, 1},
                        {2001, 2, 29},  {1900, 2, 29}, {2001, 4, 31}, {2001, 1, 0}};
  for (const auto& d : bad) EXPECT_THROW(DayNumberOf(d[0], d[1], d[2]), std::runtime_error);
}

TEST(DayText, TheDayNumberAsADate) {
  // Day 61 is 1 March 1900: 1 January is day 2, and 31 and 28 days follow it.
  struct Case {
    DayNumber day;
    const char* text;
  } cases[] = {
      {kInstallDay, "01-01-1996"}, {1, "12-31-1899"},     {2, "01-01-1900"},
      {61, "03-01-1900"},          {36585, "02-29-2000"}, {36586, "03-01-2000"},
      {46381, "12-25-2026"},       {64000, "03-22-2075"},
  };
  for (const Case& c : cases) EXPECT_EQ(DayText(c.day), c.text) << c.day;
  for (int year : {1901, 1999, 2024, 2078})
    EXPECT_EQ(DayText(DayNumberOf(year, 12, 25)), "12-25-" + std::to_string(year));
}

// One calendar both ways: every day of the range comes back as its number.
TEST(DateOfDay, IsTheInverseOfDayNumberOf) {
  // Walks 119069 days, from -53688 to 65380. The ASSERT forms stop at the first mismatch, so one
  // calendar error does not print a failure for each later day.
  for (DayNumber day = DayNumberOf(1753, 1, 1); day <= DayNumberOf(2078, 12, 31); ++day) {
    const LocalDateTime date = DateOfDay(day);
    ASSERT_EQ(DayNumberOf(date.year, date.month, date.day), day);
    ASSERT_EQ(date.hour + date.minute + date.second, 0);
  }
}

TEST(TodayDayNumber, ComesFromTheClocksDate) {
  FakeClock clock;
  // The last second of one day and the first of the next must give neighbouring numbers.
  clock.SetDate({2001, 12, 25, 23, 59, 59});
  EXPECT_EQ(TodayDayNumber(clock), 37250);
  clock.SetDate({2001, 12, 26, 0, 0, 0});
  EXPECT_EQ(TodayDayNumber(clock), 37251);
  // One day past the range, so the refusal of DayNumberOf has to come through to the caller.
  clock.SetDate({2079, 1, 1, 12, 0, 0});
  EXPECT_THROW(TodayDayNumber(clock), std::runtime_error);
}

// The local date alone counts: the hour never moves the day, the night a
// clock changes for summer time (25 March 2001 in Europe) included, and
// every date of the range has its number.
TEST(TodayDayNumber, TheHourNeverMovesTheDay) {
  const struct {
    LocalDateTime now;
    DayNumber day;
  } cases[] = {
      {{2001, 3, 24, 23, 59, 59}, 36974}, {{2001, 3, 25, 0, 0, 0}, 36975},
      {{2001, 3, 25, 3, 0, 0}, 36975},    {{2001, 3, 25, 23, 59, 59}, 36975},
      {{1753, 1, 1, 0, 0, 0}, -53688},    {{2078, 12, 31, 23, 59, 59}, 65380},
      {{2000, 2, 29, 12, 0, 0}, 36585},
  };
  FakeClock clock;
  for (const auto& c : cases) {
    clock.SetDate(c.now);
    EXPECT_EQ(TodayDayNumber(clock), c.day)
        << c.now.year << "-" << c.now.month << "-" << c.now.day << " " << c.now.hour;
  }
}

// googletest makes a new fixture for each test, so no stamp or lock carries over from one test to
// another.
class DayStamps : public ::testing::Test {
 protected:
  DayNumber Read(int player) { return ReadDayStamp(t.files, dir.Dir(), player); }
  // Under the stamps' lock, as the pay-out writes a stamp.
  void Write(int player, DayNumber day) { LockedDayStamp(t.files, dir.Dir(), player).Write(day); }

  LordDir dir;
  FakeRun t;
};

TEST_F(DayStamps, InstallWritesFiveHundredFirstsOfJanuary1996) {
  CreateDayStamps(dir.Dir());
  // The s suffix keeps the zero bytes, which a plain C string would end at.
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), Repeated("\xF9\x88\x00\x00"s, 500));
  EXPECT_EQ(Read(0), kInstallDay);
  EXPECT_EQ(Read(499), kInstallDay);
}

TEST_F(DayStamps, InstallKeepsRecordsPastFiveHundredAndIgnoresTheLock) {
  // The lower-case name checks that the install finds a file whatever its case, instead of making
  // a second one.
  dir.WriteFile("yulden.dte", Repeated(Stamp(7), 600));
  // A lock file that stays for the whole test. The empty terminal at the end shows that the
  // install did not announce a wait for it.
  dir.WriteFile("YULDEN.DTX", "K\r\n");
  CreateDayStamps(dir.Dir());
  EXPECT_EQ(dir.ReadFile("yulden.dte"), Repeated(Stamp(35065), 500) + Repeated(Stamp(7), 100));
  EXPECT_EQ(t.terminal.written, "");
}

TEST_F(DayStamps, EachPlayerHasFourBytesOfItsOwn) {
  CreateDayStamps(dir.Dir());
  Write(0, 37250);
  Write(499, -2);
  // Record 499 starts at 499 * 4 = 1996 and ends the 2000 bytes. The neighbour at byte 4 must keep
  // the install's day.
  std::string bytes = dir.ReadFile("YULDEN.DTE");
  ASSERT_EQ(bytes.size(), 2000u);
  EXPECT_EQ(bytes.substr(0, 4), Stamp(37250));
  EXPECT_EQ(bytes.substr(4, 4), Stamp(35065));
  EXPECT_EQ(bytes.substr(1996, 4), Stamp(static_cast<std::uint32_t>(-2)));
  EXPECT_EQ(Read(0), 37250);
  EXPECT_EQ(Read(499), -2);
  EXPECT_EQ(Read(1), 35065);
}

TEST_F(DayStamps, APlayerPastTheEndReadsZeroAndGrowsTheFile) {
  CreateDayStamps(dir.Dir());
  // The read takes the record's room already, so the stamp at the end of
  // the visit cannot fail for want of it.
  EXPECT_EQ(Read(600), 0);
  // Record 600 ends at byte 2404, so the read adds 404 zero bytes to the 2000 of the install: 100
  // records skipped over and the player's own.
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), Repeated(Stamp(35065), 500) + std::string(404, '\0'));
  Write(600, 37250);
  std::string bytes = dir.ReadFile("YULDEN.DTE");
  ASSERT_EQ(bytes.size(), 601u * 4);
  EXPECT_EQ(bytes.substr(2000, 400), std::string(400, '\0'));
  EXPECT_EQ(Read(600), 37250);
  EXPECT_EQ(Read(550), 0);
}

TEST_F(DayStamps, AMissingFileIsCreatedAndEveryoneMayVisit) {
  EXPECT_EQ(Read(3), 0);
  // Reading player 3 makes the file just long enough for records 0 to 3, 16 bytes.
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string(16, '\0'));
  Write(1, 37250);
  // The write for player 1 replaces bytes 4 to 7 and leaves the length alone.
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string(4, '\0') + Stamp(37250) + std::string(8, '\0'));
}

TEST_F(DayStamps, TheStampHeldFromItsReadingToItsWritingKeepsTheLock) {
  dir.WriteFile("YULDEN.DTE", Stamp(35065) + Stamp(37000));
  // YULDEN.DTX is the lock's file: it must exist from here, through the read and the write, until
  // Release.
  LockedDayStamp held(t.files, dir.Dir(), 1);
  EXPECT_TRUE(dir.Exists("YULDEN.DTX"));
  EXPECT_EQ(held.Read(), 37000);
  held.Write(37250);
  EXPECT_TRUE(dir.Exists("YULDEN.DTX"));
  held.Release();
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), Stamp(35065) + Stamp(37250));
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"YULDEN.DTE"}));
}

TEST_F(DayStamps, ARecordCutShortByTheEndReadsZeroUntilWritten) {
  // Two stray bytes follow 500 whole records, so record 500 is half there.
  dir.WriteFile("YULDEN.DTE", Repeated(Stamp(35065), 500) + "\x01\x02");
  EXPECT_EQ(Read(499), 35065);
  EXPECT_EQ(Read(500), 0);
  // The read wrote the record back as zeros, so the stray bytes are gone and the file ends on a
  // whole record.
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), Repeated(Stamp(35065), 500) + std::string(4, '\0'));
  Write(500, 37250);
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE").size(), 2004u);
  EXPECT_EQ(Read(500), 37250);
}

TEST_F(DayStamps, UseTheLockAndLeaveNoneBehind) {
  dir.WriteFile("yulden.dtx", "K\r\n");
  MonoNanos start = t.clock.Now();
  // The foreign lock goes two seconds into the fake clock's time. A write that did not wait for it
  // would finish with less time passed.
  t.clock.At(start + 2 * kSecond, [&] { RemoveFile(dir.File("yulden.dtx")); });
  Write(2, 37250);
  EXPECT_GE(t.clock.Now() - start, 2 * kSecond);
  EXPECT_NE(t.terminal.written.find("Waiting for file access... "), std::string::npos);
  EXPECT_EQ(Read(2), 37250);
  // Neither the foreign lock nor the ones that the write and the read took may remain.
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"YULDEN.DTE"}));
}

// The look at every stamp takes no lock, waits for none, and creates,
// grows and changes nothing.
TEST_F(DayStamps, EveryStampIsReadInOneLookThatChangesNothing) {
  // With no file the answer is nothing, which differs from a list of zeros, and the look must not
  // create one.
  EXPECT_EQ(ReadEveryDayStamp(dir.Dir(), 500), std::nullopt);
  EXPECT_TRUE(dir.FileNames().empty());

  // 14 bytes: three whole records and two bytes of a fourth. For five players, record 3 is cut
  // short and record 4 would start at byte 16, past the end.
  const std::string bytes =
      Stamp(35065) + Stamp(37250) + Stamp(static_cast<std::uint32_t>(-2)) + "\x01\x02";
  dir.WriteFile("yulden.dte", bytes);
  dir.WriteFile("YULDEN.DTX", "K\r\n");  // another node's lock
  const struct {
    int players;
    std::vector<DayNumber> stamps;  // a record cut short or past the end reads 0
  } cases[] = {
      {5, {35065, 37250, -2, 0, 0}},
      {2, {35065, 37250}},
      {0, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadEveryDayStamp(dir.Dir(), c.players), c.stamps) << c.players;
  EXPECT_EQ(dir.ReadFile("yulden.dte"), bytes);
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"YULDEN.DTX", "yulden.dte"}));
  // Any wait for the other node's lock would have put its message here.
  EXPECT_EQ(t.terminal.written, "");
}

TEST(IsVisitDay, OnlyADayAfterTheInstallsTellsOfAVisit) {
  // The install's own day is the border: it does not count as a visit, while the day after it
  // does.
  for (DayNumber stamp : {0, -2, kInstallDay - 1, kInstallDay})
    EXPECT_FALSE(IsVisitDay(stamp)) << stamp;
  for (DayNumber stamp : {kInstallDay + 1, 37250}) EXPECT_TRUE(IsVisitDay(stamp)) << stamp;
}

TEST_F(DayStamps, ANegativePlayerNumberIsAFault) {
  EXPECT_THROW(Read(-1), std::runtime_error);
  EXPECT_THROW(Write(-1, 37250), std::runtime_error);
  // The number is refused before the lock is taken, so neither the stamp file nor a lock file
  // appears.
  EXPECT_TRUE(dir.FileNames().empty());
}

}  // namespace
}  // namespace yulden
