// A first visit on a disk that is full for one of the files it appends to:
// the append that cannot be written leaves the file as it was, and the run
// ends through the error trap with its DEBUG.MUL line. The visit is paid and
// counted all the same: what could not be written waits in the pay-out's
// record, and the next run, once there is room, makes it, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/event_audit.h"
#include "tests/support/event_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {

// Every file the program writes may grow to this size and no further (its
// own file of runs, YULDEN.DTJ, takes 64 KiB and a header).
constexpr long kLimit = 98304;

// Whole CR LF lines of old text, `size` bytes in all.
std::string OldLines(std::size_t size) {
  std::string bytes;
  while (bytes.size() + 40 <= size) bytes += "  `2An older line of this file.......\r\n";
  bytes += std::string(size - bytes.size() - 2, '.') + "\r\n";
  return bytes;
}

TEST(FullDiskTest, AnAppendThatCannotBeWrittenWaitsInTheRecordAndTheNextRunMakesItOnce) {
  struct Case {
    const char* what;
    std::string fullFile;  // as it lies in the directory
    std::size_t room;      // bytes it may still grow by
    bool goldNote;         // the gold note fits, the strength note does not
  };
  // The green present: a gold note (at most 41 bytes), then a strength note.
  const std::vector<Case> cases = {
      {"the friend's mail", "MAIL1.DAT", 3, false},
      {"the daily news", "LogNow.TXT", 3, false},
      {"the player's own mail", "MAIL0.DAT", 3, false},
      {"the player's own mail, after the gold note", "MAIL0.DAT", 45, true},
  };
  // The cases run side by side, each in a directory of its own.
  auto check = [](const Case& c) {
    SCOPED_TRACE(c.what);
    LordDir dir;
    // Player 0 visits; player 1, the only other one, is always the friend.
    dir.WritePlayers({"`@Ann", "`2Bob"});
    dir.WriteDayStamp(0, kLongAgo);
    dir.WriteDayStamp(499, kLongAgo);
    const std::string full = OldLines(kLimit - c.room);
    dir.WriteFile(c.fullFile, full);

    RunOptions options = CallsIn(dir, 0, 0, "`@Ann");
    options.fileSizeLimit = kLimit;
    std::mt19937 choices(3);
    VisitRecord visit;
    {
      ProgramRun run(dir, options);
      visit = WalkVisit(run, choices, {}, Timeout{60'000}, 1);
      EXPECT_EQ(visit.exitCode, 0) << visit.Describe() << run.Describe();
    }
    ASSERT_NE(visit.present, 0) << "the presents were never offered: " << visit.Describe();
    // Paid at the commit: the day counts, and the full file is as it was
    // but for what fitted.
    EXPECT_EQ(dir.ReadDayStamp(0), TodayDayNumber());
    if (c.goldNote) {
      EXPECT_EQ(dir.ReadFile(c.fullFile).substr(0, full.size()), full);
    } else {
      EXPECT_EQ(dir.ReadFile(c.fullFile), full);
    }
    std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
    ASSERT_EQ(log.size(), 1u) << dir.ReadFile("DEBUG.MUL");
    EXPECT_NE(log[0].find(c.fullFile + ": File too large Date >" + TodayDateText()),
              std::string::npos)
        << log[0];

    // Room again: the player calls in once more, is refused, and the run
    // makes what was left, once.
    const std::string before = dir.ReadFile(c.fullFile);
    {
      ProgramRun again(dir, CallsIn(dir, 0, 0, "`@Ann"));
      const VisitRecord repeat = WalkVisit(again, choices, {}, Timeout{60'000}, 1);
      EXPECT_TRUE(repeat.refused) << repeat.Describe();
    }
    log = dir.ReadLines("DEBUG.MUL");
    ASSERT_EQ(log.size(), 2u) << dir.ReadFile("DEBUG.MUL");
    EXPECT_NE(log[1].find("Finished the pay-out of a run that is gone for player 0,"),
              std::string::npos)
        << log[1];
    EXPECT_EQ(dir.ReadFile(c.fullFile).substr(0, before.size()), before);

    std::vector<std::string> faults;
    std::vector<MailMessage> friendMail =
        SplitMail(dir.ReadLines(dir.Spelling("MAIL1.DAT")), faults);
    int presents = 0;
    for (const MailMessage& m : friendMail) presents += m.kind == MailMessage::Kind::kPresent;
    EXPECT_EQ(presents, 1);
    std::vector<MailMessage> notes;
    for (const MailMessage& m : SplitMail(dir.ReadLines(dir.Spelling("MAIL0.DAT")), faults))
      if (m.kind == MailMessage::Kind::kNote) notes.push_back(m);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].lines,
              (std::vector<std::string>{"You have a little more gold....",
                                        "`G" + std::to_string(visit.stockingGold)}));
    EXPECT_EQ(notes[1].lines.front(), "You feel a little stronger....");
    int exchanges = 0;
    const std::vector<std::string> forms = ExchangeNewsLines("`@Ann", "`2Bob");
    for (const std::string& line : dir.ReadLines(dir.Spelling("LogNow.TXT")))
      exchanges += std::find(forms.begin(), forms.end(), line) != forms.end();
    EXPECT_EQ(exchanges, 1);
    for (const std::string& name : dir.FileNames()) {
      EXPECT_NE(name.back(), 'X') << "a lock left: " << name;
      EXPECT_NE(name[0], '.') << "a file left: " << name;
    }
  };
  std::vector<std::thread> runs;
  for (const Case& c : cases) runs.emplace_back(check, std::cref(c));
  for (std::thread& t : runs) t.join();
}

// The stamp's record is given its room when the day decision reads it: a
// disk with no room for it (here: the player's record lies past the file
// size limit, with YULDEN.DTE missing, empty or too short) ends the run
// there, before the event, so no visit can pay out and then fail to count.
TEST(FullDiskTest, NoRoomForTheStampEndsTheRunBeforeTheEvent) {
  constexpr int kPlayer = 24700;  // record at bytes 98800 to 98803
  struct Case {
    const char* what;
    const char* stamps;  // nullptr: no YULDEN.DTE
    std::size_t size;
  };
  const Case cases[] = {
      {"YULDEN.DTE missing", nullptr, 0},
      {"YULDEN.DTE empty", "", 0},
      {"YULDEN.DTE too short for the player", "\xf9\x88\0\0", 2000},
  };
  auto check = [](const Case& c) {
    SCOPED_TRACE(c.what);
    LordDir dir;
    dir.WritePlayers({"`@Ann", "`2Bob"});
    if (c.stamps != nullptr) {
      std::string bytes;
      while (bytes.size() < c.size) bytes.append(c.stamps, 4);
      dir.WriteFile("YULDEN.DTE", bytes);
    }
    RunOptions options = CallsIn(dir, 0, kPlayer, "`@Cid");
    options.fileSizeLimit = kLimit;
    ProgramRun run(dir, options);
    std::mt19937 choices(3);
    VisitRecord visit = WalkVisit(run, choices, {}, Timeout{60'000}, 1);
    EXPECT_EQ(visit.exitCode, 0) << visit.Describe() << run.Describe();
    EXPECT_FALSE(visit.sawEvening) << visit.Describe();
    EXPECT_EQ(visit.present, 0) << visit.Describe();
    const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
    ASSERT_EQ(log.size(), 1u) << dir.ReadFile("DEBUG.MUL");
    EXPECT_NE(log[0].find("YULDEN.DTE: File too large Date >" + TodayDateText()), std::string::npos)
        << log[0];
    EXPECT_EQ(dir.ReadFile("YULDEN.DTE").size(), c.stamps == nullptr ? 0u : c.size);
    std::set<std::string> files = {"DEBUG.MUL", "INFO.0", "PLAYER.DAT", "YULDEN.DTE", "yulden"};
    EXPECT_EQ(dir.FileNames(), files);
  };
  std::vector<std::thread> runs;
  for (const Case& c : cases) runs.emplace_back(check, std::cref(c));
  for (std::thread& t : runs) t.join();
}

}  // namespace
}  // namespace yulden::e2e
