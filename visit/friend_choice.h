#pragma once

#include <string>

#include "event/run_context.h"

namespace yulden {

class FileUser;
class PlayerFile;

// Walks records 1 to 500 in a shuffled order and takes the first other,
// living player; a made-up name when there is none.
Friend ChooseFriend(const PlayerFile& players, int ownPlayerNumber, const std::string& playerName,
                    Random& random);

// Under the lock of Player.Dat in programDir.
Friend ChooseFriendFromFile(FileUser& files, const std::string& programDir, const DropInfo& drop,
                            Random& random);

}  // namespace yulden
