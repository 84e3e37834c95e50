// Runs that are alive while others come to their pay-out. A run held inside
// its closing unit, its record committed, for longer than the lock waits
// last, while another player visits: the other run pays its own day and
// never finishes the living run's record; once the held run goes on, each
// day is paid once. And thirty first visits at once, one of them killed at
// its stamp: no visit is voided (each other caller is paid), no caller waits
// for a lock to be taken over, no lock file is left, and the killed player's
// next visit finds the day paid once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "tests/support/closing_unit.h"
#include "tests/support/event_audit.h"
#include "tests/support/event_caller.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/unit_trace.h"

namespace yulden::e2e {
namespace {

constexpr int kSeed = 45000;
constexpr char kPresent = '3';  // gold and hitpoints: two gain notes
const std::string kWaiting = "Waiting for file access";
// Shown only when a lock was waited for thirty times and taken over.
const std::string kDenied = "Denied.... inform your sysop !";
const std::string kPaysNothing = "pays nothing";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += "\n    " + l;
  return text;
}

// The messages of one player's mail file: the player's own gain notes and
// the presents that others sent.
struct Mailbox {
  std::vector<MailMessage> notes;
  int presents = 0;
  std::vector<std::string> faults;
};
Mailbox ReadMailbox(const LordDir& dir, int number) {
  Mailbox box;
  // Named in any letter case: a friend's present may have made the file
  // first, as "Mail<n>.DAT".
  std::string name = "MAIL" + std::to_string(number) + ".DAT";
  for (const std::string& file : dir.FileNames()) {
    const std::string upper = UpperAscii(file);
    if (upper == name) name = file;
  }
  for (MailMessage& m : SplitMail(dir.ReadLines(name), box.faults)) {
    if (m.kind == MailMessage::Kind::kNote)
      box.notes.push_back(std::move(m));
    else
      ++box.presents;
  }
  return box;
}

// Where a living run is held after its commit: that many file changes of
// its closing unit after the commit.
struct HoldPoint {
  const char* name;
  int afterCommit;
};
const HoldPoint kHoldPoints[] = {{"AfterItsCommit", 0}, {"TwoChangesAfterItsCommit", 2}};

class LivingRunHeld : public ::testing::TestWithParam<int> {};

// Ann's run is held; Bob (whose friend is Ann, as hers is Bob) visits and
// ends while she is held; then Ann's run goes on to its end.
TEST_P(LivingRunHeld, AnotherPlayersRunNeverFinishesItsRecord) {
  if (std::string why = FileChangeStop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const HoldPoint& point = kHoldPoints[GetParam()];
  const UnitTrace unit = TraceClosingUnit(kSeed, kPresent);
  ASSERT_TRUE(unit.fault.empty()) << unit.fault;
  LordDir dir;
  AnnAndBobDay day(dir);
  ProgramRun ann(dir, day.Node(0, kSeed));
  FirstVisitCaller annCaller(ann);
  VisitRecord annVisit = FirstVisitToClosingMore(ann, annCaller, kPresent, day.ann);
  ASSERT_TRUE(annVisit.fault.empty()) << annVisit.Describe();
  FileChangeStop hold(ann.Pid(), {unit.commit + point.afterCommit});
  AnswerClosingMore(ann, annVisit);
  ASSERT_TRUE(hold.WaitHeld()) << hold.Describe();

  // Bob's whole visit while Ann's run is held: it may wait for her locks as
  // for any living run's, but it must come to its end and pay his day.
  RunOptions bobOptions = CallsIn(dir, 1, day.bob.number, day.bob.name, day.Node(1, kSeed + 7));
  ProgramRun bob(dir, bobOptions);
  std::mt19937 choices(3);
  VisitRecord bobVisit = WalkVisit(bob, choices, {}, Timeout{300'000}, kPresent - '0');
  bobVisit.player = day.bob;
  EXPECT_EQ(bobVisit.exitCode, 0) << bobVisit.Describe() << bob.Describe();
  EXPECT_FALSE(bobVisit.refused) << bobVisit.Describe();
  EXPECT_EQ(bob.CallerText().find(kPaysNothing), std::string::npos) << bob.Describe();
  const std::vector<std::string> logWhileHeld = dir.ReadLines("DEBUG.MUL");
  EXPECT_EQ(LinesWith(logWhileHeld, "run that is gone"), 0)
      << "Ann's run is alive, held:" << Lines(logWhileHeld);
  EXPECT_TRUE(hold.Held());

  hold.Release();
  EXPECT_EQ(ann.Wait(Timeout{300'000}), 0) << ann.Describe();
  annVisit.exitCode = 0;

  const Mailbox annBox = ReadMailbox(dir, day.ann.number),
                bobBox = ReadMailbox(dir, day.bob.number);
  EXPECT_EQ(OwnNotesFault(annVisit, annBox.notes), "") << annVisit.Describe();
  EXPECT_EQ(OwnNotesFault(bobVisit, bobBox.notes), "") << bobVisit.Describe();
  EXPECT_EQ(annBox.presents, 1) << "Bob's present to Ann";
  EXPECT_EQ(bobBox.presents, 1) << "Ann's present to Bob";
  EXPECT_EQ(Lines(annBox.faults) + Lines(bobBox.faults), "");
  EXPECT_EQ(dir.ReadDayStamp(day.ann.number), TodayDayNumber());
  EXPECT_EQ(dir.ReadDayStamp(day.bob.number), TodayDayNumber());
  std::vector<std::string> exchangeFaults;
  int exchanges = 0;
  const std::vector<std::string> annBob = ExchangeNewsLines(day.ann.name, day.bob.name);
  const std::vector<std::string> bobAnn = ExchangeNewsLines(day.bob.name, day.ann.name);
  for (const std::vector<std::string>& e : SplitNews(dir.ReadLines("LogNow.TXT"), exchangeFaults))
    if (e.size() == 1 && (std::count(annBob.begin(), annBob.end(), e[0]) ||
                          std::count(bobAnn.begin(), bobAnn.end(), e[0])))
      ++exchanges;
  EXPECT_EQ(exchanges, 2) << Lines(dir.ReadLines("LogNow.TXT"));
  const AnnsDay tally = TallyAnnsDay(day);
  EXPECT_EQ(Lines(tally.lockFiles), "") << "lock files left";
  EXPECT_EQ(LinesWith(tally.log, "run that is gone"), 0) << Lines(tally.log);
}

INSTANTIATE_TEST_SUITE_P(Holds, LivingRunHeld,
                         ::testing::Range(0, static_cast<int>(std::size(kHoldPoints))),
                         [](const ::testing::TestParamInfo<int>& named) {
                           return std::string(kHoldPoints[named.param].name);
                         });

// Thirty players' first visits at once in one LORD directory, three on each
// node; the first of them is killed right after its stamp is written.
TEST(ThirtyRuns, OneKilledAtItsStampVoidsNoOtherVisit) {
  if (std::string why = FileChangeStop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  constexpr int kRuns = 30;
  LordDir dir;
  std::vector<Player> players;
  std::vector<std::string> names;
  for (int i = 0; i < kRuns + 2; ++i) {
    Player p;
    p.number = i;
    p.name = (i % 2 ? "`@P" : "`2P") + std::to_string(i);
    p.plainName = PlainName(p.name);
    players.push_back(p);
    names.push_back(p.name);
    dir.WriteDayStamp(i, kLongAgo);
  }
  dir.WritePlayers(names);
  PlaceProgram(dir);
  // Player i calls in on node i % 10: runs on one node start one after
  // another, each once it has read the drop file that names its player.
  std::mutex nodeGate[10];
  auto options = [&](int i, int seed) {
    RunOptions o;
    o.env.push_back(TzForSeed(SecondOfDayFor(static_cast<std::uint32_t>(seed))));
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    o.programInPlace = true;
    return CallsIn(dir, i % 10, players[static_cast<std::size_t>(i)].number,
                   players[static_cast<std::size_t>(i)].name, o);
  };

  // The killed one is walked to its closing <MORE> first; then all the
  // others start, and it answers while they come.
  ProgramRun killed(dir, options(0, kSeed));
  FirstVisitCaller killedCaller(killed);
  VisitRecord killedVisit = FirstVisitToClosingMore(killed, killedCaller, kPresent, players[0]);
  ASSERT_TRUE(killedVisit.fault.empty()) << killedVisit.Describe();

  std::vector<VisitRecord> visits(kRuns);
  std::vector<std::string> screens(kRuns);
  std::vector<std::thread> threads;
  for (int node = 1; node < kRuns; ++node)
    threads.emplace_back([&, node] {
      std::unique_lock<std::mutex> gate(nodeGate[node % 10]);
      ProgramRun run(dir, options(node, kSeed + node));
      run.ReadUntil([&run](const VtermScreen&) { return !run.CallerBytes().empty(); });
      gate.unlock();
      std::mt19937 choices(static_cast<std::uint32_t>(node));
      visits[static_cast<std::size_t>(node)] =
          WalkVisit(run, choices, {}, Timeout{300'000}, 1 + node % 8);
      visits[static_cast<std::size_t>(node)].node = node;
      visits[static_cast<std::size_t>(node)].player = players[static_cast<std::size_t>(node)];
      screens[static_cast<std::size_t>(node)] = run.CallerText();
    });
  {
    FileChangeStop stop(killed.Pid(), {1, "pwrite64", "YULDEN.DTE"});
    AnswerClosingMore(killed, killedVisit);
    // Its unit may wait a while for the locks of the others.
    const bool held = stop.WaitHeld(Timeout{300'000});
    EXPECT_TRUE(held) << "no stamp written:\n" << stop.Describe();
    if (held) stop.Kill();
  }
  killedVisit.exitCode = killed.Wait();
  EXPECT_EQ(killedVisit.exitCode, 128 + SIGKILL) << killed.Describe();
  for (std::thread& t : threads) t.join();

  int paid = 0;
  for (int node = 1; node < kRuns; ++node) {
    const VisitRecord& v = visits[static_cast<std::size_t>(node)];
    const std::string& seen = screens[static_cast<std::size_t>(node)];
    EXPECT_EQ(v.exitCode, 0) << v.Describe();
    EXPECT_FALSE(v.refused) << v.Describe();
    EXPECT_EQ(seen.find(kDenied), std::string::npos)
        << "node " << node << " waited for a lock to be taken over";
    EXPECT_EQ(seen.find(kPaysNothing), std::string::npos) << "node " << node << " was voided";
    const Mailbox box = ReadMailbox(dir, node);
    if (OwnNotesFault(v, box.notes).empty() && dir.ReadDayStamp(node) == TodayDayNumber())
      ++paid;
    else
      ADD_FAILURE() << "node " << node << " not paid once: " << OwnNotesFault(v, box.notes)
                    << " stamp " << dir.ReadDayStamp(node) << "\n"
                    << v.Describe();
  }
  EXPECT_EQ(paid, kRuns - 1);

  // The killed player calls again: refused (its day was paid) or paid now,
  // once either way, without a wait.
  ProgramRun again(dir, options(0, kSeed + 60));
  std::mt19937 choices(99);
  VisitRecord againVisit = WalkVisit(again, choices, {}, Timeout{120'000}, kPresent - '0');
  againVisit.player = players[0];
  EXPECT_EQ(againVisit.exitCode, 0) << againVisit.Describe();
  EXPECT_EQ(again.CallerText().find(kWaiting), std::string::npos) << again.Describe();
  const Mailbox box = ReadMailbox(dir, 0);
  EXPECT_EQ(OwnNotesFault(againVisit.refused ? killedVisit : againVisit, box.notes), "")
      << againVisit.Describe();
  EXPECT_EQ(dir.ReadDayStamp(0), TodayDayNumber());

  // One present and one exchange entry for each of the thirty visits.
  int presents = 0;
  for (const Player& p : players) presents += ReadMailbox(dir, p.number).presents;
  EXPECT_EQ(presents, kRuns);
  std::vector<std::string> newsFaults;
  int exchanges = 0;
  for (const std::vector<std::string>& e : SplitNews(dir.ReadLines("LogNow.TXT"), newsFaults)) {
    bool praise = false;
    for (const Player& p : players)
      praise = praise || (e.size() == 1 && e[0] == PraiseNewsLine(p.name));
    exchanges += !praise;
  }
  EXPECT_EQ(exchanges, kRuns);
  EXPECT_EQ(Lines(newsFaults), "");
  EXPECT_EQ(Lines(dir.LockFiles()), "") << "lock files left";
}

}  // namespace
}  // namespace yulden::e2e
