// `yulden VISITS`, the sysop's look at the day: the real program lists the
// players of PLAYER.DAT with their last visit from YULDEN.DTE on standard
// output, today's first, writes nothing of the day's files and finishes no
// pending pay-out, only says that it is there.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "hostfiles/lord_dir.h"
#include "hostfiles/payout_journal.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {


// Yesterday's local date as mm-dd-yyyy.
std::string YesterdayDateText() {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday -= 1;
  day.tm_hour = 12;
  day.tm_isdst = -1;
  std::mktime(&day);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &day);
  return text;
}

TEST(VisitsTest, ListsTheDayReadOnlyAndSaysWhenAPayOutIsPending) {
  struct Case {
    const char* what;
    bool pending;  // a pay-out of player 2 left by a run that is gone
  };
  for (const Case& c : {Case{"nothing pending", false}, Case{"a pay-out pending", true}}) {
    SCOPED_TRACE(c.what);
    LordDir dir;
    // Player 3 is a deleted account, no player to list.
    dir.WritePlayers({"`@Ann", "`2Bob", "Cid", "Deleted Account"});
    const std::int32_t today = TodayDayNumber();
    dir.WriteDayStamp(0, kLongAgo);
    dir.WriteDayStamp(1, today - 1);
    dir.WriteDayStamp(2, today);
    dir.WriteDayStamp(3, today);
    dir.WriteFile("LogNow.TXT", "old news\r\n");
    if (c.pending) {
      PayoutRecord record;
      record.playerNumber = 2;
      record.day = today;
      record.appends = {RecordAppend(AppendTarget(dir.File("LogNow.TXT")), 10, "news\r\n")};
      PayoutJournal(dir.Dir()).Commit(record);
    }
    const std::string players = dir.ReadFile("PLAYER.DAT");
    const std::string stamps = dir.ReadFile("YULDEN.DTE");

    RunOptions options;
    options.args = {"visits"};
    options.line = RunOptions::Line::kNone;
    ProgramRun run(dir, options);
    ASSERT_EQ(run.Wait(), 0) << run.Describe();
    std::string expected = "YULDEN: the players' last visits; today is " + TodayDateText() + "\n";
    if (c.pending) {
      expected += "A pay-out is pending: player 2's visit of " + TodayDateText() +
                  " was cut short while it was paid; the next run of YULDEN finishes it.\n";
    }
    expected += "  last visit  player  name\n";
    expected += "  today            2  Cid\n";
    const std::string out = run.LocalOutput();
    ASSERT_EQ(out.substr(0, expected.size()), expected) << out;
    const std::vector<std::string> rest = [&] {
      std::vector<std::string> lines;
      std::size_t at = expected.size();
      while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
      }
      return lines;
    }();
    ASSERT_EQ(rest.size(), 3u) << out;
    EXPECT_EQ(rest[0], "  " + YesterdayDateText() + "       1  Bob");
    EXPECT_EQ(rest[1], "  never            0  Ann");
    EXPECT_EQ(rest[2], "3 players, 1 came today.");
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape sequence";
    EXPECT_EQ(run.ErrorOutput(), "");

    // Read only: the day's files as they were, the record still there for
    // the next run, no lock file and no DEBUG.MUL.
    EXPECT_EQ(dir.ReadFile("PLAYER.DAT"), players);
    EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), stamps);
    EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "old news\r\n");
    EXPECT_EQ(PayoutJournal(dir.Dir()).Read().has_value(), c.pending);
    EXPECT_EQ(dir.FileNames(),
              (std::set<std::string>{"LogNow.TXT", "PLAYER.DAT", "YULDEN.DTE", "yulden"}));
  }
}

}  // namespace
}  // namespace yulden::e2e
