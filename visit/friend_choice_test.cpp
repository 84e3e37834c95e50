/*
 * Checks how a friend for the visiting player is chosen from PLAYER.DAT, first on an opened player
 * file and then by directory and drop data. Each test writes its own player file into a LordDir.
 * Seeded Random runs check what must hold whatever is drawn, while scripted draws fix the exact
 * walk through the shuffled records. Records count from 1 but player numbers from 0, so record 3
 * comes back as player 2.
 */
#include "visit/friend_choice.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "base/fake_random.h"
#include "base/random.h"
#include "hostfiles/player_file.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

const std::set<std::string> kMadeUp = {"Della", "Suzanne", "Ruth", "Bat", "Steve", "Chet"};

// The scripted draws of a shuffle: `first` for the first position, then
// `rest` for each of the 499 others.
std::vector<int> Shuffle(int first, int rest) {
  // One draw for each position: Shuffle(2, 500) is 2 followed by 499 times 500.
  std::vector<int> draws(kPlayerRecordsConsidered, rest);
  draws[0] = first;
  return draws;
}

struct Case {
  const char* what;
  std::vector<std::string> records;  // record 1 first
  // Counts from 0, so 0 is the first entry of `records`.
  int ownNumber;
  std::string playerName;
  int friendNumber;        // -999: nobody behind the name
  std::string friendName;  // empty: one of the made-up names
};

TEST(ChooseFriend, AcceptanceRulesOverManySeeds) {
  const std::vector<Case> cases = {
      {"the only player gets a made-up friend", {"Bob"}, 0, "Bob", -999, ""},
      {"deleted and empty records are passed over, the other is taken",
       {"`2Bob", "Deleted Account   ", "", "`@Ann"},
       0,
       "`2Bob",
       3,
       "`@Ann"},
      {"the player in other letter case is never taken", {"Bob", " bOB "}, 0, "Bob", -999, ""},
      {"the own record is passed over by its number, whatever its name",
       {"Zed", "Ann"},
       1,
       "Ann",
       0,
       "Zed"},
      {"\"deleted account\" in other case is a living player",
       {"Bob", "deleted account"},
       0,
       "Bob",
       1,
       "deleted account"},
      {"a friend of blanks only keeps its number under a made-up name",
       {"Bob", "   "},
       0,
       "Bob",
       1,
       ""},
  };
  // Each case leaves at most one record that may be taken, so the expected friend is the same for
  // every seed although the walk differs.
  for (const Case& c : cases) {
    LordDir dir;
    dir.WritePlayers(c.records);
    PlayerFile players(dir.File("PLAYER.DAT"));
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
      Random random(seed);
      Friend f = ChooseFriend(players, c.ownNumber, c.playerName, random);
      ASSERT_EQ(f.playerNumber, c.friendNumber) << c.what << ", seed " << seed;
      // Which made-up name comes depends on the seed, so only membership in the set can be
      // checked.
      if (c.friendName.empty())
        ASSERT_TRUE(kMadeUp.count(f.name)) << c.what << ": " << f.name;
      else
        ASSERT_EQ(f.name, c.friendName) << c.what;
    }
  }
}

TEST(ChooseFriend, MadeUpNamesAllOccur) {
  LordDir dir;
  dir.WritePlayers({"Bob"});
  PlayerFile players(dir.File("PLAYER.DAT"));
  std::set<std::string> seen;
  // Bob is the only player and also the caller, so every seed ends at a made-up name. Comparing
  // the whole sets then fails both for a name that never comes and for one that is not in the
  // list.
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    Random random(seed);
    seen.insert(ChooseFriend(players, 0, "Bob", random).name);
  }
  EXPECT_EQ(seen, kMadeUp);
}

TEST(ChooseFriend, WalksTheRecordsInTheOrderOfOneSwapPerPosition) {
  // Each position in turn is swapped with a drawn one. Drawing 2 and then
  // 500 for every other position walks the records 2, 500, 1, 3, 4, ...:
  // the deleted account, a record past the file's end and the player's own
  // are passed over, and record 3 is the friend.
  LordDir dir;
  dir.WritePlayers({"Bob", "Deleted Account", "Ann", "Cid"});
  PlayerFile players(dir.File("PLAYER.DAT"));
  // Traced: 2 swaps positions 1 and 2, giving 2, 1, 3, ...; 500 then brings record 500 to position
  // 2 and puts 1 last; the next 500 fetches that 1 and puts 3 last; the next fetches 3.
  ScriptedRandom random(Shuffle(2, 500));
  Friend f = ChooseFriend(players, 0, "Bob", random);
  EXPECT_EQ(f.name, "Ann");
  EXPECT_EQ(f.playerNumber, 2);
  // The range asked for stays 500 at every position instead of shrinking, and the shuffle runs to
  // its end although the friend stands fourth in the walk. A found friend costs no further draw.
  EXPECT_EQ(random.asked, std::vector<int>(kPlayerRecordsConsidered, 500));
  EXPECT_EQ(random.left(), 0u);
}

TEST(ChooseFriend, DrawingOneEverywhereWalksFromTheLastRecord) {
  // Draws of 1 walk 500, 1, 2, ..., 499.
  std::vector<std::string> names;
  // Fills every record considered, so no place in the walk falls past the file's end.
  for (int i = 1; i <= 500; ++i) names.push_back(std::string("P").append(std::to_string(i)));
  LordDir dir;
  dir.WritePlayers(names);
  PlayerFile players(dir.File("PLAYER.DAT"));

  // Position 1 swaps with itself, then each later position swaps with position 1: 2, 1, 3, ...
  // becomes 3, 1, 2, ... and in the end 500 stands first.
  ScriptedRandom first(Shuffle(1, 1));
  Friend f = ChooseFriend(players, 0, "P1", first);
  EXPECT_EQ(f.name, "P500");
  EXPECT_EQ(f.playerNumber, 499);

  // A choice uses up its whole script, so the second one needs its own.
  ScriptedRandom second(Shuffle(1, 1));
  f = ChooseFriend(players, 499, "P500", second);  // the first in the walk is the own record
  EXPECT_EQ(f.name, "P1");
  EXPECT_EQ(f.playerNumber, 0);
}

TEST(ChooseFriend, NobodyToTakeGivesTheDrawnMadeUpName) {
  LordDir dir;
  dir.WritePlayers({"Bob"});
  PlayerFile players(dir.File("PLAYER.DAT"));
  std::vector<int> draws = Shuffle(1, 1);
  // The draw after the 500 of the shuffle picks the name, counted from 1, so 4 is Bat.
  draws.push_back(4);  // Della, Suzanne, Ruth, Bat, Steve, Chet
  ScriptedRandom random(draws);
  Friend f = ChooseFriend(players, 0, "Bob", random);
  EXPECT_EQ(f.name, "Bat");
  EXPECT_EQ(f.playerNumber, -999);
  EXPECT_EQ(random.asked.back(), 6);
  // 501 draws in all: the shuffle's 500 and one for the name.
  EXPECT_EQ(random.asked.size(), draws.size());
}

TEST(ChooseFriendFromFile, UnderTheLockLeavesNoLockBehind) {
  LordDir dir;
  dir.WritePlayers({"Bob", "Deleted Account", "Ann"});
  // The walk is 500, 1, 2, 3: past the file's end, Bob himself, the deleted account, then Ann.
  FakeRun fake(FakeRun::Caller::kClosed, Shuffle(1, 1));
  DropInfo drop;
  drop.playerNumber = 0;
  drop.playerName = "Bob";
  Friend f = ChooseFriendFromFile(fake.files, dir.Dir(), drop, fake.random);
  EXPECT_EQ(f.name, "Ann");
  EXPECT_EQ(f.playerNumber, 2);
  // PLAYER.DAT must be the only file left, so a lock file that stayed behind would fail here.
  EXPECT_EQ(dir.FileNames(), std::set<std::string>{"PLAYER.DAT"});
}

TEST(ChooseFriendFromFile, AMissingPlayerFileGivesAMadeUpFriend) {
  LordDir dir;
  FakeRun fake;
  DropInfo drop;
  drop.playerName = "Bob";
  // No player file was written. The choice must still return a friend, and must neither create the
  // file nor leave a lock.
  Friend f = ChooseFriendFromFile(fake.files, dir.Dir(), drop, fake.random);
  EXPECT_EQ(f.playerNumber, -999);
  EXPECT_TRUE(kMadeUp.count(f.name));
  EXPECT_TRUE(dir.FileNames().empty());
}

}  // namespace
}  // namespace yulden
