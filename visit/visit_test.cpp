#include "visit/visit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "door/program_end.h"
#include "platform/fake_log.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

constexpr std::int32_t kDec24 = 37249;  // 24 December 2001, the fake clock's day
constexpr std::string_view kStoryBegins = "A busy day in the realm...";
constexpr std::string_view kRefused = "Of course in this realm, 't comes but once a day....";

// Bob (player 1) calls on node 1, over the line, on 24 December 2001; Ann is
// the only other player. `stamp`, when given, is Bob's day stamp before the
// call.
struct Call : FakeRun {
  Call(const LordDir& lord, std::optional<std::int32_t> stamp)
      : FakeRun(Caller::kClosed), dir(lord) {
    clock.SetDate({2001, 12, 24, 10, 0, 0});
    run.programDir = dir.Dir();
    e2e::DropFile drop;
    drop.playerNumber = 1;
    dir.WriteDropFile(1, drop);
    dir.WritePlayers({"Ann", "Bob"});
    dir.WriteDayStamp(0, 35065);
    if (stamp) dir.WriteDayStamp(1, *stamp);
  }

  void Type(std::string_view keys) {
    for (char c : keys) line.incoming.push_back(static_cast<std::uint8_t>(c));
  }
  bool Showed(std::string_view text) const { return line.sent.find(text) != std::string::npos; }

  const LordDir& dir;
};

// No key comes, and the caller's time runs out at the first key wait: the
// story began for a stamp of any other day (none at all, long ago,
// yesterday, or a day ahead of the clock), the refusal for today's; a visit
// that ends there is not counted.
TEST(VisitDayDecision, OnlyTodaysStampRefusesTheVisit) {
  const struct {
    const char* what;
    std::int32_t stamp;
    bool refused;
  } cases[] = {
      {"no visit yet", 0, false}, {"long ago", 35065, false},      {"yesterday", kDec24 - 1, false},
      {"today", kDec24, true},    {"tomorrow", kDec24 + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LordDir dir;
    FakeLog log;
    Call call(dir, c.stamp);
    EXPECT_THROW(Visit(call.run, dir.File("INFO.1")), ProgramEnd);
    EXPECT_EQ(call.Showed(kRefused), c.refused);
    EXPECT_EQ(call.Showed(kStoryBegins), !c.refused);
    EXPECT_EQ(dir.ReadDayStamp(1), c.stamp);
    // The visit's one line in the system log, also when it ends early.
    const std::string pid = std::to_string(getpid());
    EXPECT_EQ(log.SystemLog(),
              std::vector<std::string>{
                  "<14>yulden[" + pid + "]: player 1 Bob: " +
                  (c.refused ? "repeat visit; nothing paid: visited today already"
                             : "first visit; nothing paid: the visit ended before its pay-out")});
  }
}

// A whole first visit of the day runs the story and stamps the day; the
// next call that day is refused.
TEST(VisitDayDecision, TheFirstVisitOfTheDayTakesItAndTheNextIsRefused) {
  LordDir dir;
  FakeLog log;
  {
    Call first(dir, kDec24 - 1);
    // The evening's three screens, the morning's menu, stocking, present
    // and last prompt, the twinkling sky, and the dedication.
    first.Type("xx e 1 xx");
    EXPECT_THROW(Visit(first.run, dir.File("INFO.1")), ProgramEnd);
    EXPECT_TRUE(first.Showed(kStoryBegins));
    EXPECT_TRUE(first.Showed("Escorting you back to Other Places on Test BBS"));
    EXPECT_EQ(dir.ReadDayStamp(1), kDec24);
  }
  Call again(dir, std::nullopt);
  EXPECT_THROW(Visit(again.run, dir.File("INFO.1")), ProgramEnd);
  EXPECT_TRUE(again.Showed(kRefused));
  EXPECT_FALSE(again.Showed(kStoryBegins));
  // One line for each visit, at the information priority; no fault line,
  // and DEBUG.MUL is not written.
  const std::vector<std::string> lines = log.SystemLog();
  ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
  const std::string tag = "<14>yulden[" + std::to_string(getpid()) + "]: player 1 Bob: ";
  EXPECT_EQ(lines[0].rfind(tag + "first visit; paid ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" gold"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], tag + "repeat visit; nothing paid: visited today already");
  EXPECT_EQ(log.FaultLog(), "");
}

}  // namespace
}  // namespace yulden
