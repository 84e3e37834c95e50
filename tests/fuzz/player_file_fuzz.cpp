// Any bytes as PLAYER.DAT: each of the 500 records read from the file is
// the record its bytes hold, names are at most 20 characters, and the
// friend search always ends with a friend who is not the player.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/random.h"
#include "hostfiles/player_file.h"
#include "tests/fuzz/scratch_dir.h"
#include "visit/friend_choice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace yulden;
  if (size < 2) return 0;
  const int own = data[0] % 8;  // the visiting player's number
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string path = fuzz::PutScratchFile("PLAYER.DAT", bytes);

  const PlayerFile players(path);
  for (int record = 0; record <= kPlayerRecordsConsidered + 1; ++record) {
    const std::string name = players.ReadPlayerRecord(record).name;
    if (name.size() > 20) std::abort();
    const std::size_t offset = static_cast<std::size_t>(record - 1) * kPlayerRecordSize;
    const bool whole = record >= 1 && record <= kPlayerRecordsConsidered &&
                       offset + kPlayerRecordSize <= bytes.size();
    const std::string expected =
        whole ? ParsePlayerRecord(bytes.substr(offset, kPlayerRecordSize)).name : "";
    if (name != expected) std::abort();
  }

  Random random(data[0]);
  const std::string ownName = players.ReadPlayerRecord(own + 1).name;
  const Friend chosen = ChooseFriend(players, own, ownName, random);
  if (chosen.name.empty() || chosen.playerNumber == own) std::abort();
  return 0;
}
