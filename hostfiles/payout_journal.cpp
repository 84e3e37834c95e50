#include "hostfiles/payout_journal.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "hostfiles/file_user.h"
#include "hostfiles/file_lock.h"
#include "hostfiles/lord_dir.h"
#include "hostfiles/run_slots.h"
#include "base/text.h"

namespace yulden {
namespace {

// The record's place in YULDEN.DTJ: a byte per append telling that it is
// made, then the record itself.
constexpr long long kMarksAt = RunSlots::kRecordAt;
constexpr std::size_t kMarks = 64;
constexpr long long kRecordAt = kMarksAt + kMarks;
constexpr std::size_t kRecordRoom = RunSlots::kRecordRoom - kMarks;
constexpr std::string_view kMagic = "YULDEN PAYOUT ";

std::uint64_t Sum(std::string_view bytes) {
  std::uint64_t sum = 14695981039346656037ULL;  // FNV-1a
  for (unsigned char c : bytes) sum = (sum ^ c) * 1099511628211ULL;
  return sum;
}

// Reads the record's fields, words separated by one blank or a line end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool Word(std::string& word) {
    const std::size_t end = bytes_.find_first_of(" \n", at_);
    if (end == std::string_view::npos) return false;
    word = std::string(bytes_.substr(at_, end - at_));
    at_ = end + 1;
    return true;
  }
  template <typename T>
  bool Number(T& value) {
    std::string word;
    if (!Word(word) || word.empty()) return false;
    try {
      std::size_t used = 0;
      const long long n = std::stoll(word, &used);
      if (used != word.size()) return false;
      value = static_cast<T>(n);
      return static_cast<long long>(value) == n;
    } catch (const std::exception&) {
      return false;
    }
  }
  bool Expect(std::string_view word) {
    std::string got;
    return Word(got) && got == word;
  }
  bool Bytes(std::size_t count, std::string& out) {
    if (bytes_.size() - at_ < count + 1 || bytes_[at_ + count] != '\n') return false;
    out = std::string(bytes_.substr(at_, count));
    at_ += count + 1;
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::string EncodePayoutRecord(const PayoutRecord& record) {
  std::string body = "owner " + std::to_string(record.owner) + " player " +
                     std::to_string(record.playerNumber) + " day " + std::to_string(record.day) +
                     " appends " + std::to_string(record.appends.size()) + "\n";
  for (const RecordedAppend& a : record.appends) {
    body += "append " + std::to_string(a.existed ? 1 : 0) + " " + std::to_string(a.device) + " " +
            std::to_string(a.inode) + " " + std::to_string(a.before) + " " +
            std::to_string(a.bytes.size()) + " " + a.name + "\n";
    body += a.bytes;
    body += "\n";
  }
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Sum(body)));
  return std::string(kMagic) + std::to_string(body.size()) + " " + sum + "\n" + body;
}

std::optional<PayoutRecord> DecodePayoutRecord(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  Reader head(bytes.substr(kMagic.size()));
  std::size_t length = 0;
  std::string sum;
  if (!head.Number(length) || !head.Word(sum)) return std::nullopt;
  const std::size_t bodyAt = bytes.find('\n');
  if (bodyAt == std::string_view::npos || bytes.size() - bodyAt - 1 < length) return std::nullopt;
  const std::string_view body = bytes.substr(bodyAt + 1, length);
  char expected[17];
  std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(Sum(body)));
  if (sum != expected) return std::nullopt;

  Reader in(body);
  PayoutRecord record;
  std::size_t count = 0;
  if (!in.Expect("owner") || !in.Number(record.owner) || !in.Expect("player") ||
      !in.Number(record.playerNumber) || !in.Expect("day") || !in.Number(record.day) ||
      !in.Expect("appends") || !in.Number(count) || count > kMarks)
    return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    RecordedAppend a;
    int existed = 0;
    std::size_t size = 0;
    if (!in.Expect("append") || !in.Number(existed) || !in.Number(a.device) ||
        !in.Number(a.inode) || !in.Number(a.before) || !in.Number(size) || !in.Word(a.name) ||
        !in.Bytes(size, a.bytes) || a.name.empty() || a.name.find('/') != std::string::npos)
      return std::nullopt;
    a.existed = existed != 0;
    record.appends.push_back(std::move(a));
  }
  if (!in.AtEnd()) return std::nullopt;
  return record;
}

PayoutJournal::PayoutJournal(const std::string& programDir) : programDir_(programDir) {}

std::optional<PayoutJournal::Pending> PayoutJournal::Read() {
  SharedFile& file = RunSlots::In(programDir_).Journal();
  const std::string bytes = file.Read(kMarksAt, kMarks + kRecordRoom);
  if (bytes.size() <= kMarks) return std::nullopt;
  std::optional<PayoutRecord> record = DecodePayoutRecord(std::string_view(bytes).substr(kMarks));
  if (!record) return std::nullopt;
  Pending pending{std::move(*record), {}};
  for (std::size_t i = 0; i < pending.record.appends.size(); ++i)
    pending.done.push_back(bytes[i] == '1');
  return pending;
}

std::optional<PayoutRecord> PeekPendingPayout(const std::string& programDir) {
  const std::optional<std::string> bytes =
      ReadFilePart(RunSlots::JournalPath(programDir), kRecordAt, kRecordRoom);
  if (!bytes) return std::nullopt;
  return DecodePayoutRecord(*bytes);
}

void PayoutJournal::Commit(const PayoutRecord& record) {
  const std::string bytes = EncodePayoutRecord(record);
  if (bytes.size() > kRecordRoom || record.appends.size() > kMarks)
    throw std::runtime_error("the pay-out of player " + std::to_string(record.playerNumber) +
                             " is too large for its record");
  SharedFile& file = RunSlots::In(programDir_).Journal();
  file.Write(kMarksAt, std::string(kMarks, '0') + bytes);
  file.Sync();
  if (file.Created()) SyncDirectoryOf(file.Path());
}

void PayoutJournal::MarkDone(std::size_t index) {
  RunSlots::In(programDir_).Journal().Write(kMarksAt + static_cast<long long>(index), "1");
}

void PayoutJournal::Clear() {
  RunSlots::In(programDir_).Journal().Write(kRecordAt, std::string(1, '\0'));
}

RecordedAppend RecordAppend(const AppendTarget& target, long long before, std::string bytes) {
  RecordedAppend append;
  append.name = FileNameOf(target.Path());
  append.existed = target.Existed();
  append.device = target.Place().device;
  append.inode = target.Place().inode;
  append.before = before;
  append.bytes = std::move(bytes);
  return append;
}

AppendCheck CheckAppend(const RecordedAppend& a, const AppendTarget& target) {
  if (!target.Existed()) return a.before == 0 ? AppendCheck::kMissing : AppendCheck::kDelivered;
  const FilePlace& place = target.Place();
  // Consumed and made anew, or replaced, since: delivered. (The inode tells;
  // the device number may change when the disk is mounted again.)
  if (a.existed && place.inode != a.inode) return AppendCheck::kDelivered;
  if (place.size == a.before) return AppendCheck::kMissing;
  if (place.size < a.before) return AppendCheck::kDelivered;  // shortened since
  const std::string have = ReadFilePart(target.Path(), a.before, a.bytes.size()).value_or("");
  if (have == a.bytes) return AppendCheck::kThere;
  // Cut off halfway by a power cut: the part is taken back and made whole.
  if (a.before + static_cast<long long>(have.size()) == place.size && a.bytes.starts_with(have))
    return AppendCheck::kTorn;
  return AppendCheck::kDelivered;  // others wrote after it: never written twice
}

bool FinishPendingPayout(FileUser& user, const std::string& programDir, const FileLock& stampLock) {
  PayoutJournal journal(programDir);
  std::optional<PayoutJournal::Pending> pending = journal.Read();
  if (!pending) return true;
  if (stampLock.TakenOver()) return false;
  const PayoutRecord& record = pending->record;

  int made = 0, lost = 0;
  std::optional<std::string> fault;
  std::vector<std::string> stopped;  // files whose append failed: the rest of them waits
  for (std::size_t i = 0; i < record.appends.size(); ++i) {
    const RecordedAppend& a = record.appends[i];
    if (pending->done[i]) continue;
    const std::string upper = UpperAscii(a.name);
    if (std::find(stopped.begin(), stopped.end(), upper) != stopped.end()) continue;
    FileLock lock = LockFile(user, programDir + a.name);
    try {
      std::optional<AppendTarget> target(std::in_place, programDir + a.name);
      const AppendCheck check = CheckAppend(a, *target);
      if (check == AppendCheck::kTorn) {
        const std::string path = target->Path();
        target.reset();
        CutFileTo(path, a.before);
        target.emplace(path);
      }
      if (check == AppendCheck::kMissing || check == AppendCheck::kTorn) {
        target->Append(a.bytes);
        const std::string later = target->Finish(true);
        if (!later.empty()) user.Log(later);
        ++made;
      }
    } catch (const std::exception& error) {
      if (dynamic_cast<const WriteError*>(&error) == nullptr) {
        // A file that can no longer be opened at all (made a FIFO, a link to
        // nothing): the append can never be made and must not hold up every
        // pay-out after it.
        user.Log(std::string(error.what()) + ": an append of a run that is gone is lost");
        ++lost;
      } else {
        if (!fault) fault = error.what();
        stopped.push_back(upper);
        UnlockFile(lock);
        continue;
      }
    }
    journal.MarkDone(i);
    UnlockFile(lock);
  }
  if (fault) throw std::runtime_error(*fault);
  // The stamp goes in unless a later visit has stamped the player since.
  const std::string stampPath = DayStampPath(programDir);
  if (ReadDayStampHeld(programDir, record.playerNumber) < record.day) {
    WriteDayStampHeld(programDir, record.playerNumber, record.day);
    SyncFile(stampPath);
  }
  if (made > 0) SyncDirectoryOf(stampPath);
  journal.Clear();
  user.Log("Finished the pay-out of a run that is gone for player " +
                        std::to_string(record.playerNumber) + ", day " + std::to_string(record.day) +
                        " (" + std::to_string(made) + " of " + std::to_string(record.appends.size()) +
                        " appends made now" + (lost > 0 ? ", " + std::to_string(lost) + " lost" : "") +
                        ")");
  return true;
}

void RecoverGoneRuns(FileUser& user, const std::string& programDir) {
  RunSlots& slots = RunSlots::In(programDir);
  slots.ClearGoneRuns(user);
  PayoutJournal journal(programDir);
  std::optional<PayoutJournal::Pending> pending = journal.Read();
  // A pay-out whose run is still at work, or that cannot be told, is left to
  // the next pay-out, which takes it under the stamp's lock.
  if (!pending || !slots.SlotGone(pending->record.owner)) return;
  FileLock lock = LockFile(user, DayStampPath(programDir));
  FinishPendingPayout(user, programDir, lock);
  UnlockFile(lock);
  slots.ClearGoneRuns(user);
}

}  // namespace yulden
