// Visits over the whole event cut short at random moments: callers who hang
// up, SIGHUP and SIGTERM from the BBS, on ten nodes of a LORD directory at
// once, some players calling in twice. Whatever a run leaves must be whole, a
// visit counts (its stamp of today) exactly when it was paid, and a player's
// day brings at most one present and one exchange entry, each only with the
// stamp.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/event_audit.h"
#include "tests/support/event_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {

constexpr int kNodes = 10;

// A LORD directory with `visitors` players who call in and a few who do not,
// YULDEN.DTE as installed, and the program file in place.
struct World {
  explicit World(int visitors) {
    static const char* kBases[] = {"Ann", "Bob", "Cid", "Dot", "Eve",
                                   "Fay", "Gus", "Hal", "Ivy", "Jo"};
    std::vector<std::string> names;
    for (int i = 0; i < visitors + 4; ++i) {
      Player p;
      p.number = i;
      p.name = (i % 2 ? "`@" : "`2") + std::string(kBases[i % 10]) + "`0" + std::to_string(i);
      p.plainName = PlainName(p.name);
      players.push_back(p);
      names.push_back(p.name);
      stampsBefore[i] = kLongAgo;
    }
    names.push_back("Deleted Account");
    dir.WritePlayers(names);
    std::string records;
    for (int i = 0; i < 500; ++i) records += std::string("\xf9\x88\0\0", 4);
    dir.WriteFile("YULDEN.DTE", records);
    PlaceProgram(dir);
  }

  void Stamp(int number, std::int32_t day) {
    dir.WriteDayStamp(number, day);
    stampsBefore[number] = day;
  }

  // One visit of `player` on `node`, walked with `choices` and cut by `plan`.
  // The program's draws come from `drawSeed` (through TZ).
  VisitRecord Visit(int node, const Player& player, std::mt19937& choices, const CutPlan& plan,
                    RunOptions::Keyboard keyboard, std::uint32_t drawSeed) const {
    RunOptions options = CallsIn(dir, node, player.number, player.name);
    options.programInPlace = true;
    options.keyboard = keyboard;
    options.env.push_back(TzForSeed(SecondOfDayFor(drawSeed)));
    ProgramRun run(dir, options);
    VisitRecord record = WalkVisit(run, choices, plan);
    record.node = node;
    record.player = player;
    return record;
  }

  LordDir dir;
  std::vector<Player> players;
  std::map<int, std::int32_t> stampsBefore;
};

void RunAtOnce(std::vector<std::function<void()>> jobs) {
  std::vector<std::thread> threads;
  for (std::function<void()>& job : jobs) threads.emplace_back(std::move(job));
  for (std::thread& t : threads) t.join();
}

// Four shards, side by side under ctest, each a LORD directory of its own
// with ten nodes: 120 runs in all.
class FaultTest : public ::testing::TestWithParam<int> {};

TEST_P(FaultTest, VisitsCutAtRandomMomentsLeaveNothingHalfDoneAndCountExactlyWhenPaid) {
  const auto started = std::chrono::steady_clock::now();
  const std::uint32_t seed = SeedFromEnvironment("YULDEN_FAULT_SEED", 20011225);
  const int shard = GetParam();
  constexpr int kGroups = 1;          // LORD directories, ten nodes each, all at once
  constexpr int kRunsPerNode = 3;     // one after another on a node
  constexpr int kPlayersPerNode = 2;  // the first calls in again last
  const std::int32_t today = TodayDayNumber();

  std::vector<std::unique_ptr<World>> worlds;
  for (int g = 0; g < kGroups; ++g)
    worlds.push_back(std::make_unique<World>(kNodes * kPlayersPerNode));
  // Each node's first player calls in again after its second, so a visit
  // cut short is followed by one that may take the day's event again; one in
  // six players has had today's visit already.
  struct Planned {
    int group, node;
    const Player* player;
    CutPlan plan;
    RunOptions::Keyboard keyboard;
    std::uint32_t choiceSeed;
  };
  std::vector<std::vector<Planned>> plans(kGroups * kNodes);
  for (int g = 0; g < kGroups; ++g) {
    for (int node = 0; node < kNodes; ++node) {
      for (int k = 0; k < kRunsPerNode; ++k) {
        std::mt19937 rng(seed + static_cast<std::uint32_t>((shard + g) * 1000 + node * 10 + k));
        auto draw = [&rng](int lo, int hi) {
          return std::uniform_int_distribution<int>(lo, hi)(rng);
        };
        Planned p{
            g,
            node,
            &worlds[g]->players[static_cast<std::size_t>(node + kNodes * (k % kPlayersPerNode))],
            {},
            {},
            0};
        if (k < kPlayersPerNode && draw(0, 5) == 0) worlds[g]->Stamp(p.player->number, today);
        int kind = draw(0, 9);
        p.plan.cut = kind == 0   ? Cut::kNone
                     : kind <= 3 ? Cut::kHangUp
                     : kind <= 6 ? Cut::kSighup
                                 : Cut::kSigterm;
        switch (draw(0, 4)) {
          case 0:  // around the closing scene's writes, about two seconds after the farewell
            p.plan.afterScreen = "farewell";
            p.plan.delayMs = draw(1600, 2400);
            break;
          case 1:
            p.plan.afterScreen = "dedication";
            p.plan.delayMs = draw(0, 2500);
            break;
          case 2:  // in the tree scene, the morning's present chosen and sent
            p.plan.afterScreen = "opened present";
            p.plan.delayMs = draw(0, 3000);
            break;
          default:
            p.plan.afterScreens = draw(0, 12);
            p.plan.delayMs = draw(0, 1500);
            break;
        }
        p.keyboard = draw(0, 3) == 0 ? RunOptions::Keyboard::kPty : RunOptions::Keyboard::kNull;
        p.choiceSeed = static_cast<std::uint32_t>(rng());
        plans[static_cast<std::size_t>(g * kNodes + node)].push_back(p);
      }
    }
  }

  std::vector<std::vector<VisitRecord>> done(plans.size());
  std::vector<std::function<void()>> jobs;
  for (std::size_t w = 0; w < plans.size(); ++w) {
    jobs.push_back([&, w] {
      for (const Planned& p : plans[w]) {
        std::mt19937 choices(p.choiceSeed);
        done[w].push_back(worlds[static_cast<std::size_t>(p.group)]->Visit(
            p.node, *p.player, choices, p.plan, p.keyboard, p.choiceSeed));
        if (!done[w].back().fault.empty()) break;  // a stuck run: the audit tells the rest
      }
    });
  }
  RunAtOnce(std::move(jobs));

  AuditCounts total;
  int runs = 0, cuts[4] = {0, 0, 0, 0}, ptys = 0, cutInClosing = 0, countedAfterCut = 0;
  for (int g = 0; g < kGroups; ++g) {
    std::vector<VisitRecord> visits;
    for (int node = 0; node < kNodes; ++node)
      for (const VisitRecord& v : done[static_cast<std::size_t>(g * kNodes + node)])
        visits.push_back(v);
    for (const VisitRecord& v : visits) {
      ++runs;
      ++cuts[static_cast<int>(v.cut)];
      if (v.cut != Cut::kNone && v.sentDedicationKey) ++cutInClosing;
      if (v.cut != Cut::kNone && v.FirstVisit() && v.sentDedicationKey &&
          worlds[static_cast<std::size_t>(g)]->dir.ReadDayStamp(v.player.number) == today)
        ++countedAfterCut;
    }
    for (const std::vector<Planned>& list : plans)
      for (const Planned& p : list)
        ptys += p.group == g && p.keyboard == RunOptions::Keyboard::kPty;
    Audit audit = AuditEvent(
        worlds[static_cast<std::size_t>(g)]->dir, worlds[static_cast<std::size_t>(g)]->players,
        worlds[static_cast<std::size_t>(g)]->stampsBefore, visits, /*complete=*/false);
    for (const std::string& f : audit.faults) ADD_FAILURE() << "directory " << g << ": " << f;
    const AuditCounts& c = audit.counts;
    total.firstVisits += c.firstVisits;
    total.repeatVisits += c.repeatVisits;
    total.stampedFirstVisits += c.stampedFirstVisits;
    total.newsEntries += c.newsEntries;
    total.mailMessages += c.mailMessages;
    total.presentMails += c.presentMails;
    total.gainNotes += c.gainNotes;
    total.filesChecked += c.filesChecked;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "faults (seed %u, the program's draws fixed by TZ from it, shard %d): %d runs in %.1f s (%d "
      "hang-ups, %d SIGHUP, %d SIGTERM, %d uncut; %d "
      "with a terminal keyboard); %d cut in the closing scene, %d of them counted; %d first "
      "visits counted, %d refused; checked %d news entries, %d mail messages (%d presents, %d "
      "gain notes) in %d files\n",
      seed, shard, runs, seconds, cuts[1], cuts[2], cuts[3], cuts[0], ptys, cutInClosing,
      countedAfterCut, total.stampedFirstVisits, total.repeatVisits, total.newsEntries,
      total.mailMessages, total.presentMails, total.gainNotes, total.filesChecked);
  EXPECT_EQ(runs, kGroups * kNodes * kRunsPerNode);
}

INSTANTIATE_TEST_SUITE_P(Shards, FaultTest, ::testing::Range(0, 4));

// The stamp is the last of the closing scene's writes. When its lock is
// busy on another node and the caller leaves (or the BBS signals) during
// the wait, the gain notes are already in the mail: the visit must still be
// counted, or the player could take the day's gains again.
TEST(FaultCutTest, ACutWhileTheStampWaitsForItsLockStillCountsThePaidVisit) {
  const Cut cuts[] = {Cut::kHangUp, Cut::kSighup, Cut::kSigterm};
  std::vector<std::unique_ptr<World>> worlds;
  std::vector<VisitRecord> records(3);
  std::vector<std::function<void()>> jobs;
  for (int i = 0; i < 3; ++i) {
    worlds.push_back(std::make_unique<World>(1));
    World& world = *worlds.back();
    jobs.push_back([&, i] {
      CutPlan plan;
      plan.cut = cuts[i];
      plan.afterScreen = "dedication";
      plan.afterText = "Waiting for file access... ";
      plan.delayMs = 200;
      // Another node holds the stamps' lock while the notes are written...
      plan.atScreen = [&] { world.dir.WriteFile("YULDEN.DTX", "K\r\n"); };
      // ...and lets it go once the caller is gone.
      plan.afterCut = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::filesystem::remove(world.dir.File("YULDEN.DTX"));
      };
      std::mt19937 choices(static_cast<std::uint32_t>(7 + i));
      records[static_cast<std::size_t>(i)] =
          world.Visit(1, world.players[0], choices, plan, RunOptions::Keyboard::kNull, 7 + i);
    });
  }
  RunAtOnce(std::move(jobs));

  for (int i = 0; i < 3; ++i) {
    const VisitRecord& v = records[static_cast<std::size_t>(i)];
    World& world = *worlds[static_cast<std::size_t>(i)];
    SCOPED_TRACE(CutName(cuts[i]));
    EXPECT_EQ(v.exitCode, 0) << v.Describe();
    EXPECT_TRUE(v.fault.empty()) << v.Describe();
    EXPECT_EQ(world.dir.ReadDayStamp(0), TodayDayNumber()) << v.Describe();
    Audit audit = AuditEvent(world.dir, world.players, world.stampsBefore, {v}, false);
    for (const std::string& f : audit.faults) ADD_FAILURE() << f;
  }
}

}  // namespace
}  // namespace yulden::e2e
