// Writes the sample LORD directory's PLAYER.DAT: a few players in LORD's
// 236-byte records (a length byte and 20 name bytes; the rest of each record
// is LORD's own and left zero here).
//
//   make_sample_players <path of PLAYER.DAT>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "hostfiles/player_file.h"

namespace {

// Record 1 is the local caller of the sample INFO.0 (player number 0).
const std::vector<std::string> kPlayers = {
    "`!Sysop",   "`@Red `0Dragon Bob", "Deleted Account", "`$Violet",
    "Seth Able", "`%B`9a`%r`9a`%k",    "Turgon",
};

std::string Record(const std::string& name) {
  std::string bytes(yulden::kPlayerRecordSize, '\0');
  std::string stored = name.substr(0, 20);
  bytes[0] = static_cast<char>(stored.size());
  bytes.replace(1, stored.size(), stored);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <path of PLAYER.DAT>\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  for (const auto& name : kPlayers) out << Record(name);
  out.close();
  if (!out) {
    std::cerr << argv[0] << ": cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
