// A row of the benchmark table for many nodes at once: ten nodes (INFO.0 to
// INFO.9) run visits at the same time against one LORD directory, each a
// first visit and then a repeat visit for each of its players, with scripted
// callers who type their keys ahead and choose (seeded) at random. The row
// is the visits completed per second of wall time. Asserts nothing.
//
//   soak_bench <path of the yulden program> [players per node, default 2]
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace {

using bench::Format;
using bench::LordDir;
using bench::Row;
using bench::Steady;

constexpr int kNodes = 10;
// A first visit's pauses without falling asleep, a fall asleep's, and a
// repeat visit's (its farewell), in ticks.
constexpr int kFirstVisitTicks = 138;
constexpr int kFallAsleepTicks = 6;
constexpr int kRepeatVisitTicks = 36;

std::string PlayerName(int player) { return "Player" + std::to_string(player); }

struct NodeCount {
  int first = 0;   // first visits completed
  int repeat = 0;  // repeat visits completed, each refused
  int failed = 0;
  int pauseTicks = 0;  // the pauses of the visits it ran
  int lockWaits = 0;   // "Waiting for file access..." on its local screen
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const std::string kLockWait = "Waiting for file access... ";

void RunNode(const LordDir& dir, int node, int playersPerNode, NodeCount& count) {
  std::mt19937 random(1000 + node);
  for (int round = 0; round < playersPerNode; ++round) {
    const int player = node + kNodes * round;
    // LORD writes the node's drop file before it starts the program.
    yulden::e2e::CallsIn(dir, node, player, PlayerName(player));
    const char present = static_cast<char>('1' + random() % 8);
    const int sleeps = static_cast<int>(random() % 3);
    bench::VisitResult first =
        bench::RunVisit(dir, node, bench::FirstVisitKeysAhead(present, sleeps));
    bench::VisitResult repeat = bench::RunVisit(dir, node, bench::RepeatVisitKeysAhead());
    const bool refused = repeat.seen.find("Press a key, ") != std::string::npos;
    if (!first.ok)
      std::fprintf(stderr, "node %d, first visit of %s: %s\n", node, PlayerName(player).c_str(),
                   bench::WhatWentWrong(first).c_str());
    if (!repeat.ok || !refused)
      std::fprintf(stderr, "node %d, repeat visit of %s: %s\n", node, PlayerName(player).c_str(),
                   bench::WhatWentWrong(repeat).c_str());
    count.lockWaits += Count(first.localSeen, kLockWait) + Count(repeat.localSeen, kLockWait);
    count.first += first.ok;
    count.repeat += repeat.ok && refused;
    count.failed += !first.ok + !(repeat.ok && refused);
    count.pauseTicks += kFirstVisitTicks + sleeps * kFallAsleepTicks + kRepeatVisitTicks;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <path of the yulden program> [players per node]\n", argv[0]);
    return 2;
  }
  const int playersPerNode = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  signal(SIGPIPE, SIG_IGN);

  LordDir dir;
  const int players = kNodes * playersPerNode;
  std::vector<std::string> names;
  for (int p = 0; p < players; ++p) names.push_back(PlayerName(p));
  dir.WritePlayers(names);
  for (int p = 0; p < players; ++p) dir.WriteDayStamp(p, yulden::e2e::kLongAgo);
  bench::PlaceProgram(dir, argv[1]);

  std::vector<NodeCount> counts(kNodes);
  const auto start = Steady::now();
  {
    std::vector<std::thread> nodes;
    for (int n = 0; n < kNodes; ++n)
      nodes.emplace_back(RunNode, std::cref(dir), n, playersPerNode, std::ref(counts[n]));
    for (std::thread& t : nodes) t.join();
  }
  const double wall = std::chrono::duration<double>(Steady::now() - start).count();
  {
    std::ifstream log(dir.File("DEBUG.MUL"));
    std::string line;
    while (std::getline(log, line)) std::fprintf(stderr, "DEBUG.MUL: %s\n", line.c_str());
  }

  int firsts = 0, repeats = 0, failed = 0, longestTicks = 0, lockWaits = 0;
  for (const NodeCount& c : counts) {
    lockWaits += c.lockWaits;
    firsts += c.first;
    repeats += c.repeat;
    failed += c.failed;
    longestTicks = std::max(longestTicks, c.pauseTicks);
  }
  const int visits = firsts + repeats;
  const double bound = (visits + failed) / (longestTicks * bench::kTickMs / 1000.0);
  Row("soak: visits completed per second, ten nodes on one directory",
      Format("%.2f /s", visits / wall),
      Format("%d visits (%d first, %d repeat) in %.1f s%s; the pauses alone allow %.2f /s "
             "(the busiest node's pauses: %.1f s); %d times a node found a lock held and waited "
             "for it in steps of 18 ticks",
             visits, firsts, repeats, wall,
             failed ? Format(", %d did not end", failed).c_str() : "", bound,
             longestTicks * bench::kTickMs / 1000.0, lockWaits));
  return 0;
}
