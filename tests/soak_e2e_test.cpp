// Ten nodes on one LORD directory, each running first and repeat visits at
// the same time, with callers who walk the whole event with seeded choices.
// Afterwards every file must hold whole entries and messages, and each
// player's own mail exactly the gains that the caller's screens showed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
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
constexpr int kIdlePlayers = 6;

// Names unique without their colour codes; some carry codes, one has a blank.
std::vector<Player> MakePlayers(int count) {
  static const char* kBases[] = {"Ann", "Bob", "Cid", "Dot", "Eve",
                                 "Fay", "Gus", "Hal", "Ivy", "Jo"};
  std::vector<Player> players;
  for (int i = 0; i < count; ++i) {
    Player p;
    p.number = i;
    std::string base = kBases[i % 10];
    std::string number = std::to_string(i);
    switch (i % 3) {
      case 0:
        p.name = base + number;
        break;
      case 1:
        p.name = "`@" + base + "`0" + number;
        break;
      default:
        p.name = "`%" + base + " " + number;
        break;
    }
    p.plainName = PlainName(p.name);
    players.push_back(p);
  }
  return players;
}

// YULDEN.DTE as the installer leaves it: 500 stamps of 1 January 1996.
void InstallStamps(const LordDir& dir) {
  std::string records;
  for (int i = 0; i < 500; ++i) records += std::string("\xf9\x88\0\0", 4);
  dir.WriteFile("YULDEN.DTE", records);
}

// A shard of the soak: each node serves its players in `order` (0 is the
// node's first player, 1 its second, ...); a player named again comes back
// for a repeat visit. The shards run side by side, each on a LORD directory
// of its own, and together make every node's day A, B, A again, C, C again:
// three first visits and two repeats a node.
struct Shard {
  int number;
  std::vector<int> order;
};

void PrintTo(const Shard& shard, std::ostream* out) {
  *out << "shard " << shard.number << ", order " << ::testing::PrintToString(shard.order);
}

class SoakTest : public ::testing::TestWithParam<Shard> {};

TEST_P(SoakTest, TenNodesRunFirstAndRepeatVisitsAtOnceAndEveryFileStaysWhole) {
  const auto started = std::chrono::steady_clock::now();
  const Shard& shard = GetParam();
  const std::uint32_t seed = SeedFromEnvironment("YULDEN_SOAK_SEED", 20011224);
  int visitorsPerNode = 0;
  for (int slot : shard.order) visitorsPerNode = std::max(visitorsPerNode, slot + 1);
  LordDir dir;
  std::vector<Player> players = MakePlayers(kNodes * visitorsPerNode + kIdlePlayers);
  std::vector<std::string> names;
  for (const Player& p : players) names.push_back(p.name);
  names.push_back("Deleted Account");
  dir.WritePlayers(names);
  InstallStamps(dir);
  PlaceProgram(dir);
  std::map<int, std::int32_t> stampsBefore;
  for (const Player& p : players) stampsBefore[p.number] = kLongAgo;

  // Node n serves players n, n + 10, ... in the shard's order.
  std::vector<std::vector<VisitRecord>> byNode(kNodes);
  std::vector<std::thread> nodes;
  for (int node = 0; node < kNodes; ++node) {
    nodes.emplace_back([&, node] {
      std::vector<bool> seen(static_cast<std::size_t>(visitorsPerNode), false);
      for (std::size_t k = 0; k < shard.order.size(); ++k) {
        const std::size_t slot = static_cast<std::size_t>(shard.order[k]);
        const Player& player = players[static_cast<std::size_t>(node) + kNodes * slot];
        DropFile drop;
        drop.playerNumber = player.number;
        drop.playerName = player.name;
        drop.firstName = "Caller";
        drop.lastName = std::to_string(node);
        RunOptions options = CallsIn(dir, node, drop);
        options.programInPlace = true;
        const std::uint32_t visitSeed =
            seed + static_cast<std::uint32_t>(shard.number * 10000 + node * 100) +
            static_cast<std::uint32_t>(k);
        options.env.push_back(TzForSeed(SecondOfDayFor(visitSeed)));
        ProgramRun run(dir, options);
        std::mt19937 choices(visitSeed);
        VisitRecord record = WalkVisit(run, choices);
        record.node = node;
        record.player = player;
        // The second visit of a player on a day is refused.
        EXPECT_EQ(record.refused, seen[slot]) << record.Describe();
        seen[slot] = true;
        byNode[static_cast<std::size_t>(node)].push_back(record);
        if (!record.fault.empty()) break;  // a stuck run: the audit tells the rest
      }
    });
  }
  for (std::thread& t : nodes) t.join();

  std::vector<VisitRecord> visits;
  for (const std::vector<VisitRecord>& list : byNode)
    visits.insert(visits.end(), list.begin(), list.end());
  Audit audit = AuditEvent(dir, players, stampsBefore, visits, /*complete=*/true);
  for (const std::string& f : audit.faults) ADD_FAILURE() << f;

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const AuditCounts& c = audit.counts;
  std::printf(
      "soak (seed %u, the program's draws fixed by TZ from it, shard %d): %d visits (%d first, %d "
      "repeat) on %d nodes in %.1f s; checked "
      "%d news entries (%d exchange, %d praise), %d mail messages (%d presents, %d gain notes) "
      "in %d files, %d stamps of today\n",
      seed, shard.number, c.visits, c.firstVisits, c.repeatVisits, kNodes, seconds, c.newsEntries,
      c.exchangeEntries, c.praiseEntries, c.mailMessages, c.presentMails, c.gainNotes,
      c.filesChecked, c.stampedFirstVisits);
  EXPECT_EQ(c.visits, kNodes * static_cast<int>(shard.order.size()));
  EXPECT_EQ(c.stampedFirstVisits, kNodes * visitorsPerNode);
}

INSTANTIATE_TEST_SUITE_P(Shards, SoakTest, ::testing::Values(Shard{0, {0, 1, 0}}, Shard{1, {0, 0}}),
                         [](const ::testing::TestParamInfo<Shard>& named) {
                           return "Shard" + std::to_string(named.param.number);
                         });

}  // namespace
}  // namespace yulden::e2e
