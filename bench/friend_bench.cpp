// Rows of the benchmark table for the friend search on a full PLAYER.DAT of
// 500 records: the friend choice itself (the lock, the file read, the
// shuffle and the walk), called directly on a Door with no line and a quiet
// local terminal, as a visit calls it before its door opens. Asserts
// nothing.
//
//   friend_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/random.h"
#include "bench/bench_support.h"
#include "door/door.h"
#include "hostfiles/door_file_user.h"
#include "hostfiles/drop_file.h"
#include "hostfiles/player_file.h"
#include "hostfiles/run_files.h"
#include "platform/clock.h"
#include "platform/fake_terminal.h"
#include "platform/line.h"
#include "platform/local_terminal.h"
#include "visit/friend_choice.h"

namespace {

using bench::Format;
using bench::LordDir;
using bench::Row;
using bench::Steady;

using yulden::QuietTerminal;

// Microseconds per call of `call`, the median of `rounds` rounds of
// `perRound` calls each.
template <typename Call>
double MicrosPerCall(int rounds, int perRound, Call call) {
  std::vector<double> us;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Steady::now();
    for (int i = 0; i < perRound; ++i) call();
    us.push_back(std::chrono::duration<double, std::micro>(Steady::now() - t0).count() / perRound);
  }
  return bench::Median(us);
}

// A LORD directory whose PLAYER.DAT has 500 records: the player's own
// first, then 499 others named by `other`.
template <typename Other>
void WritePlayers(const LordDir& dir, Other other) {
  std::vector<std::string> names = {"Bob"};
  for (int r = 2; r <= yulden::kPlayerRecordsConsidered; ++r) names.push_back(other(r));
  dir.WritePlayers(names);
}

void BenchSearch(const char* what, const LordDir& dir, const char* note) {
  QuietTerminal terminal;
  yulden::Door door(terminal, yulden::SystemClock(),
                    [](const yulden::LineSettings&) { return yulden::MakeNullLine(); });
  yulden::RunFiles held;
  yulden::DoorFileUser files(door, held);
  yulden::Random random(20011225);
  yulden::DropInfo drop;
  drop.playerNumber = 0;
  drop.playerName = "Bob";
  const std::string programDir = dir.Dir();
  int found = 0, calls = 0;
  const double whole = MicrosPerCall(9, 200, [&] {
    found += yulden::ChooseFriendFromFile(files, programDir, drop, random).playerNumber != -999;
    ++calls;
  });
  const yulden::PlayerFile players(programDir + "PLAYER.DAT");
  const double walk = MicrosPerCall(
      9, 200, [&] { yulden::ChooseFriend(players, drop.playerNumber, drop.playerName, random); });
  Row(Format("friend search, 500-player PLAYER.DAT, %s", what), Format("%.1f us", whole),
      Format("%s; the lock, the read of the file, the shuffle and the walk (%.1f us of it the "
             "shuffle and walk); a real friend in %d of %d calls",
             note, walk, found, calls));
}

}  // namespace

int main() {
  LordDir living, deleted;
  WritePlayers(living, [](int r) { return "Player " + std::to_string(r); });
  BenchSearch("499 living others", living, "the walk ends at its first record");
  WritePlayers(deleted, [](int) { return std::string("Deleted Account"); });
  BenchSearch("499 deleted accounts", deleted,
              "the worst case: all 500 records walked, a made-up friend");
  return 0;
}
