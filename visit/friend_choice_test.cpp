#include "visit/friend_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <vector>

#include "door/door.h"
#include "door/fake_clock.h"
#include "door/fake_line.h"
#include "door/fake_terminal.h"
#include "hostfiles/player_file.h"
#include "base/random.h"

namespace yulden {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> kMadeUp = {"Della", "Suzanne", "Ruth", "Bat", "Steve", "Chet"};

std::string Record(const std::string& name) {
  std::string bytes(kPlayerRecordSize, '\0');
  bytes[0] = static_cast<char>(name.size());
  bytes.replace(1, name.size(), name);
  return bytes;
}

class FriendChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("friend_choice_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string WritePlayers(const std::vector<std::string>& names) {
    std::string path = (dir_ / "PLAYER.DAT").string();
    std::ofstream out(path, std::ios::binary);
    for (const auto& name : names) out << Record(name);
    return path;
  }
  std::string ProgramDir() const { return dir_.string() + "/"; }

  fs::path dir_;
};

struct Case {
  const char* what;
  std::vector<std::string> records;  // record 1 first
  int ownNumber;
  std::string playerName;
  int friendNumber;        // -999: nobody behind the name
  std::string friendName;  // empty: one of the made-up names
};

TEST_F(FriendChoiceTest, AcceptanceRulesOverManySeeds) {
  const std::vector<Case> cases = {
      {"the only player gets a made-up friend", {"Bob"}, 0, "Bob", -999, ""},
      {"deleted and empty records are passed over, the other is taken",
       {"`2Bob", "Deleted Account   ", "", "`@Ann"}, 0, "`2Bob", 3, "`@Ann"},
      {"the player in other letter case is never taken",
       {"Bob", " bOB "}, 0, "Bob", -999, ""},
      {"the own record is passed over by its number, whatever its name",
       {"Zed", "Ann"}, 1, "Ann", 0, "Zed"},
      {"\"deleted account\" in other case is a living player",
       {"Bob", "deleted account"}, 0, "Bob", 1, "deleted account"},
      {"a friend of blanks only keeps its number under a made-up name",
       {"Bob", "   "}, 0, "Bob", 1, ""},
  };
  for (const Case& c : cases) {
    PlayerFile players(WritePlayers(c.records));
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
      Random random(seed);
      Friend f = ChooseFriend(players, c.ownNumber, c.playerName, random);
      ASSERT_EQ(f.playerNumber, c.friendNumber) << c.what << ", seed " << seed;
      if (c.friendName.empty())
        ASSERT_TRUE(kMadeUp.count(f.name)) << c.what << ": " << f.name;
      else
        ASSERT_EQ(f.name, c.friendName) << c.what;
    }
  }
}

TEST_F(FriendChoiceTest, MadeUpNamesAllOccur) {
  PlayerFile players(WritePlayers({"Bob"}));
  std::set<std::string> seen;
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    Random random(seed);
    seen.insert(ChooseFriend(players, 0, "Bob", random).name);
  }
  EXPECT_EQ(seen, kMadeUp);
}

TEST_F(FriendChoiceTest, TakesTheFirstPlayerOfTheShuffledOrder) {
  // 500 distinct players: the friend is the first record of the shuffle
  // (one swap with a drawn position for each position in turn), unless that
  // is the player's own.
  std::vector<std::string> names;
  for (int i = 1; i <= 500; ++i) names.push_back("P" + std::to_string(i));
  PlayerFile players(WritePlayers(names));
  for (std::uint32_t seed : {7u, 42u, 1234u}) {
    Random expected(seed);
    std::vector<int> order(500);
    std::iota(order.begin(), order.end(), 1);
    for (int i = 0; i < 500; ++i) std::swap(order[i], order[expected.Draw(500) - 1]);
    int first = order[0] == 1 ? order[1] : order[0];

    Random random(seed);
    Friend f = ChooseFriend(players, 0, "P1", random);
    EXPECT_EQ(f.playerNumber, first - 1) << "seed " << seed;
    EXPECT_EQ(f.name, "P" + std::to_string(first));
  }
}

TEST_F(FriendChoiceTest, FromFileUnderTheLockLeavesNoLockBehind) {
  WritePlayers({"Bob", "Deleted Account", "Ann"});
  FakeTerminal terminal;
  FakeClock clock;
  FakeLine::Shared line;
  Door door(terminal, clock, FakeLineFactory(line));
  DropInfo drop;
  drop.playerNumber = 0;
  drop.playerName = "Bob";
  Random random(3);
  Friend f = ChooseFriendFromFile(door, ProgramDir(), drop, random);
  EXPECT_EQ(f.name, "Ann");
  EXPECT_EQ(f.playerNumber, 2);
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename(), "PLAYER.DAT");
}

TEST_F(FriendChoiceTest, MissingPlayerFileGivesAMadeUpFriend) {
  FakeTerminal terminal;
  FakeClock clock;
  FakeLine::Shared line;
  Door door(terminal, clock, FakeLineFactory(line));
  DropInfo drop;
  drop.playerName = "Bob";
  Random random(3);
  Friend f = ChooseFriendFromFile(door, ProgramDir(), drop, random);
  EXPECT_EQ(f.playerNumber, -999);
  EXPECT_TRUE(kMadeUp.count(f.name));
}

}  // namespace
}  // namespace yulden
