#include "hostfiles/player_file.h"

#include <algorithm>

#include "base/text.h"
#include "platform/file_read.h"

namespace yulden {

namespace {
constexpr std::size_t kNameBytes = 20;
}

std::string PlayerFilePath(const std::string& programDir) { return programDir + "Player.Dat"; }

PlayerRecord ParsePlayerRecord(std::string_view recordBytes) {
  if (recordBytes.empty()) return {};
  std::size_t length = static_cast<unsigned char>(recordBytes[0]);
  length = std::min({length, kNameBytes, recordBytes.size() - 1});
  return {std::string(recordBytes.substr(1, length))};
}

PlayerFile::PlayerFile(const std::string& path) {
  // Only the records that can be considered: a huge file costs no more.
  constexpr std::size_t kConsideredBytes =
      static_cast<std::size_t>(kPlayerRecordsConsidered) * kPlayerRecordSize;
  bytes_ = ReadFilePart(path, 0, kConsideredBytes).value_or("");
}

PlayerRecord PlayerFile::ReadPlayerRecord(int recordNumber) const {
  if (recordNumber < 1) return {};
  std::size_t offset = static_cast<std::size_t>(recordNumber - 1) * kPlayerRecordSize;
  // A record cut short by the end of the file holds no player.
  if (offset + kPlayerRecordSize > bytes_.size()) return {};
  return ParsePlayerRecord(std::string_view(bytes_).substr(offset, kPlayerRecordSize));
}

int PlayerFile::Records() const {
  return static_cast<int>((bytes_.size() + kPlayerRecordSize - 1) / kPlayerRecordSize);
}

bool IsDeletedAccount(const PlayerRecord& record) {
  return TrimText(record.name) == "Deleted Account";
}

}  // namespace yulden
