// A player's day brings at most one present, one exchange entry and one
// payout, whatever happens on the way: visits cut short, a caller's line
// that takes nothing during the closing writes, the same player on ten
// nodes at once, a program started from another directory, a hostile name,
// a mail file that is a link to nowhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/event_audit.h"
#include "tests/support/event_caller.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {

// Ann (player 0) calls in; Bob (player 1) is the only other player, so he is
// always the friend.
struct AnnAndBob {
  explicit AnnAndBob(const std::string& annName = "`@Ann") {
    ann = {0, annName, PlainName(annName)};
    bob = {1, "`2Bob", "Bob"};
    dir.WritePlayers({ann.name, bob.name});
    dir.WriteDayStamp(0, kLongAgo);
    dir.WriteDayStamp(1, kLongAgo);
    PlaceProgram(dir);
  }

  RunOptions Node(int node, RunOptions options = {}) const {
    options = CallsIn(dir, node, ann.number, ann.name, options);
    options.programInPlace = true;
    return options;
  }

  VisitRecord Visit(std::uint32_t seed, const CutPlan& plan = {}, int node = 0) const {
    ProgramRun run(dir, Node(node));
    std::mt19937 choices(seed);
    VisitRecord record = WalkVisit(run, choices, plan);
    record.node = node;
    record.player = ann;
    return record;
  }

  std::vector<MailMessage> Mail(const std::string& name) const {
    std::vector<std::string> faults;
    std::vector<MailMessage> mail = SplitMail(dir.ReadLines(name), faults);
    for (const std::string& f : faults) ADD_FAILURE() << name << ": " << f;
    return mail;
  }

  // The exchange entries of Ann and Bob in the news.
  int ExchangeEntries() const {
    std::vector<std::string> faults;
    const std::vector<std::string> forms = ExchangeNewsLines(ann.name, bob.name);
    int found = 0;
    for (const std::vector<std::string>& entry : SplitNews(dir.ReadLines("LogNow.TXT"), faults))
      found += entry.size() == 1 && std::find(forms.begin(), forms.end(), entry[0]) != forms.end();
    for (const std::string& f : faults) ADD_FAILURE() << "LogNow.TXT: " << f;
    return found;
  }

  LordDir dir;
  Player ann, bob;
};

// Each cut kind in a directory of its own, side by side.
void SideBySide(int count, const std::function<void(int)>& job) {
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) threads.emplace_back(job, i);
  for (std::thread& t : threads) t.join();
}

TEST(OnceADay, AVisitCutBeforeItsEndWritesNothingAndTheNextTakesTheDayOnce) {
  const Cut cuts[] = {Cut::kHangUp, Cut::kSighup, Cut::kSigterm};
  SideBySide(3, [&](int i) {
    SCOPED_TRACE(CutName(cuts[i]));
    AnnAndBob world;
    // Cut in the tree scene, the present chosen, sent and told in the news
    // on the screen.
    CutPlan inTheTree;
    inTheTree.cut = cuts[i];
    inTheTree.afterScreen = "opened present";
    inTheTree.delayMs = 1200;
    const VisitRecord cut = world.Visit(static_cast<std::uint32_t>(11 + i), inTheTree);
    EXPECT_EQ(cut.exitCode, 0) << cut.Describe();
    ASSERT_NE(cut.present, 0) << cut.Describe();
    EXPECT_FALSE(cut.sentDedicationKey) << cut.Describe();
    EXPECT_FALSE(world.dir.Exists("Mail1.DAT"));
    EXPECT_FALSE(world.dir.Exists("LogNow.TXT"));
    EXPECT_FALSE(world.dir.Exists("MAIL0.DAT"));
    EXPECT_EQ(world.dir.ReadDayStamp(0), kLongAgo);

    // The player tries again, to the end, and then once more.
    const VisitRecord whole = world.Visit(static_cast<std::uint32_t>(21 + i));
    const VisitRecord again = world.Visit(static_cast<std::uint32_t>(31 + i));
    EXPECT_TRUE(whole.FirstVisit()) << whole.Describe();
    EXPECT_TRUE(again.refused) << again.Describe();
    const std::vector<MailMessage> presents = world.Mail("Mail1.DAT");
    ASSERT_EQ(presents.size(), 1u);
    EXPECT_EQ(presents[0].kind, MailMessage::Kind::kPresent);
    EXPECT_EQ(world.ExchangeEntries(), 1);
    EXPECT_EQ(world.dir.ReadDayStamp(0), TodayDayNumber());
    Audit audit = AuditEvent(world.dir, {world.ann, world.bob}, {{0, kLongAgo}, {1, kLongAgo}},
                             {cut, whole, again}, /*complete=*/false);
    for (const std::string& f : audit.faults) ADD_FAILURE() << f;
  });
}

// Another node holds the stamps' lock when the closing writes begin, and the
// caller's line takes nothing more: the wait's message cannot go out, which
// is a write error. The visit must still be paid and counted together.
TEST(OnceADay, ALineThatTakesNothingDuringTheClosingWritesStillCountsThePaidVisit) {
  AnnAndBob world;
  ProgramRun run(world.dir, world.Node(0));
  FirstVisitCaller caller(run);
  ASSERT_TRUE(caller.ToWakeUpMenu()) << run.Describe();
  const std::optional<int> gold = caller.ExamineStocking();
  ASSERT_TRUE(gold.has_value()) << run.Describe();
  ASSERT_TRUE(caller.OpenPresent('8')) << run.Describe();
  ASSERT_TRUE(caller.ToClosingMore()) << run.Describe();
  ASSERT_TRUE(caller.ToFarewell()) << run.Describe();
  world.dir.WriteFile("YULDEN.DTX", "K\r\n");
  run.StopReadingUntilTheLineIsFull();
  // The lock goes once the write error is in the log.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (world.dir.ReadFile("DEBUG.MUL").find("Error Writing") == std::string::npos &&
         std::chrono::steady_clock::now() < giveUp && !run.Ended())
    run.Settle(Timeout{200});
  std::filesystem::remove(world.dir.File("YULDEN.DTX"));
  EXPECT_EQ(run.Wait(Timeout{30'000}), 0) << run.Describe();

  EXPECT_EQ(world.dir.ReadDayStamp(0), TodayDayNumber());
  const std::vector<MailMessage> notes = world.Mail("MAIL0.DAT");
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].lines[0], "You have a little more gold....");
  EXPECT_EQ(world.Mail("Mail1.DAT").size(), 1u);
  EXPECT_EQ(world.ExchangeEntries(), 1);
  EXPECT_NE(world.dir.ReadFile("DEBUG.MUL").find("Error Writing Character to Com Port."),
            std::string::npos);
  EXPECT_FALSE(world.dir.Exists("YULDEN.DTX"));
}

// The same player on ten nodes at once: each runs the event, and the first
// to reach its closing writes takes the day; the others find today's stamp
// under its lock and close as a repeat visit does.
TEST(OnceADay, TheSamePlayerOnTenNodesAtOnceIsPaidOnce) {
  constexpr int kNodes = 10;
  AnnAndBob world;
  std::vector<RunOptions> options;
  for (int node = 0; node < kNodes; ++node) options.push_back(world.Node(node));
  std::vector<VisitRecord> visits(kNodes);
  SideBySide(kNodes, [&](int node) {
    ProgramRun run(world.dir, options[static_cast<std::size_t>(node)]);
    std::mt19937 choices(static_cast<std::uint32_t>(40 + node));
    visits[static_cast<std::size_t>(node)] = WalkVisit(run, choices);
  });
  for (const VisitRecord& v : visits) {
    EXPECT_EQ(v.exitCode, 0) << v.Describe();
    EXPECT_TRUE(v.fault.empty()) << v.Describe();
  }
  int goldNotes = 0;
  for (const MailMessage& m : world.Mail("MAIL0.DAT"))
    goldNotes += m.lines[0] == "You have a little more gold....";
  EXPECT_EQ(goldNotes, 1);
  EXPECT_LE(world.Mail("Mail1.DAT").size(), 1u);
  EXPECT_LE(world.ExchangeEntries(), 1);
  EXPECT_EQ(world.dir.ReadDayStamp(0), TodayDayNumber());
  for (const std::string& name : world.dir.FileNames()) EXPECT_NE(name.back(), 'X') << name;
}

// Started from another current directory, the present still reaches the
// friend's mail in the LORD directory, and nothing lands where the program
// was started.
TEST(OnceADay, ThePresentReachesTheFriendBesideTheProgramFromAnyDirectory) {
  AnnAndBob world;
  LordDir elsewhere;
  RunOptions options;
  options.currentDir = elsewhere.Path();
  ProgramRun run(world.dir, world.Node(0, options));
  std::mt19937 choices(5);
  const VisitRecord visit = WalkVisit(run, choices);
  EXPECT_EQ(visit.exitCode, 0) << visit.Describe();
  EXPECT_EQ(world.Mail("Mail1.DAT").size(), 1u);
  EXPECT_EQ(world.ExchangeEntries(), 1);
  EXPECT_TRUE(elsewhere.FileNames().empty());
}

// A player named so that the gift line would begin with a gold command: the
// friend's mail holds the name without it, so LORD pays only the present.
TEST(OnceADay, ANameNeverMakesAMailLineACommand) {
  AnnAndBob world("`G30000`;500");
  const VisitRecord visit = world.Visit(6);
  EXPECT_EQ(visit.exitCode, 0) << visit.Describe();
  const std::vector<std::string> lines = world.dir.ReadLines("Mail1.DAT");
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[2].rfind("30000`;500 `2has ", 0), 0u) << lines[2];
  long gold = 0;
  for (const std::string& line : lines)
    if (line.rfind("`G", 0) == 0) gold += std::stol(line.substr(2));
  EXPECT_LE(gold, 1000);
}

// The friend's mail file is a link to a file that does not exist: the
// present cannot be written, nothing is created at the link's target, and
// the visit, paid nothing, is not counted.
TEST(OnceADay, NoFileIsCreatedThroughALinkToAMissingFile) {
  AnnAndBob world;
  LordDir elsewhere;
  const std::string target = elsewhere.File("stolen");
  std::filesystem::create_symlink(target, world.dir.File("MAIL1.DAT"));
  const VisitRecord visit = world.Visit(7);
  EXPECT_EQ(visit.exitCode, 0) << visit.Describe();
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(elsewhere.FileNames().empty());
  EXPECT_EQ(world.dir.ReadDayStamp(0), kLongAgo);
  EXPECT_FALSE(world.dir.Exists("MAIL0.DAT"));
  EXPECT_FALSE(world.dir.Exists("LogNow.TXT"));
  const std::vector<std::string> log = world.dir.ReadLines("DEBUG.MUL");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("MAIL1.DAT: a symbolic link to a missing file"), std::string::npos)
      << log[0];
}

}  // namespace
}  // namespace yulden::e2e
