#pragma once

#include <string>
#include <string_view>

namespace yulden {

inline constexpr int kPlayerRecordSize = 236;
inline constexpr int kPlayerRecordsConsidered = 500;

// PLAYER.DAT in programDir, in the spelling LORD gives it (found in any
// case).
std::string PlayerFilePath(const std::string& programDir);

struct PlayerRecord {
  std::string name;  // empty: the record holds no player
};

// The first record bytes as LORD stores them (length byte, 20 name bytes).
PlayerRecord ParsePlayerRecord(std::string_view recordBytes);

// LORD's player file, read once when opened (its first 500 records, the
// only ones considered); records past its end read as empty. A missing file
// holds no records.
class PlayerFile {
 public:
  explicit PlayerFile(const std::string& path);
  // Record numbers count from 1.
  PlayerRecord ReadPlayerRecord(int recordNumber) const;
  // How many records the file holds of those considered, the last one
  // counted even when the file's end cuts it short.
  int Records() const;

 private:
  std::string bytes_;
};

bool IsDeletedAccount(const PlayerRecord& record);

}  // namespace yulden
