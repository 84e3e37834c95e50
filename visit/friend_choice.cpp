#include "visit/friend_choice.h"

#include <array>
#include <numeric>
#include <utility>

#include "base/random.h"
#include "base/text.h"
#include "hostfiles/file_lock.h"
#include "hostfiles/file_user.h"
#include "hostfiles/player_file.h"

namespace yulden {

namespace {

// The friend when no other player can be found.
constexpr std::array<const char*, 6> kMadeUpNames = {"Della", "Suzanne", "Ruth",
                                                     "Bat",   "Steve",   "Chet"};

bool Acceptable(const PlayerRecord& record, const std::string& ownName) {
  return !record.name.empty() && TrimText(UpperAscii(record.name)) != ownName &&
         !IsDeletedAccount(record);
}

}  // namespace

Friend ChooseFriend(const PlayerFile& players, int ownPlayerNumber, const std::string& playerName,
                    Random& random) {
  // Records 1 to 500, each position swapped once with a drawn one.
  std::array<int, kPlayerRecordsConsidered> order;
  std::iota(order.begin(), order.end(), 1);
  for (auto& entry : order)
    std::swap(entry, order[static_cast<std::size_t>(random.Draw(kPlayerRecordsConsidered) - 1)]);

  const int ownRecord = ownPlayerNumber + 1;
  const std::string ownName = TrimText(UpperAscii(playerName));
  Friend chosen;
  for (int record : order) {
    if (record == ownRecord) continue;
    PlayerRecord candidate = players.ReadPlayerRecord(record);
    if (!Acceptable(candidate, ownName)) continue;
    chosen.name = candidate.name;
    chosen.playerNumber = record - 1;
    break;
  }
  // A name of blanks only is no name to show: a made-up one takes its place,
  // the player number stays.
  if (TrimText(chosen.name).empty())
    chosen.name = kMadeUpNames[static_cast<std::size_t>(random.Draw(kMadeUpNames.size()) - 1)];
  return chosen;
}

Friend ChooseFriendFromFile(FileUser& files, const std::string& programDir, const DropInfo& drop,
                            Random& random) {
  const std::string path = PlayerFilePath(programDir);
  FileLock lock = LockFile(files, path);
  const PlayerFile players(path);
  Friend chosen = ChooseFriend(players, drop.playerNumber, drop.playerName, random);
  UnlockFile(lock);
  return chosen;
}

}  // namespace yulden
