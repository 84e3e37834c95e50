#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostfiles/day_stamps.h"

namespace yulden {

class FileUser;
class FileLock;

// One append of a pay-out as its record keeps it: the file (by its name in
// the program's directory, and which file it was), how far it reached
// before, and the bytes.
struct RecordedAppend {
  std::string name;
  bool existed = false;
  unsigned long long device = 0, inode = 0;
  long long before = 0;
  std::string bytes;
  bool operator==(const RecordedAppend&) const = default;
};

// A visit's pay-out, decided whole before any of it is written: the stamp
// and every append. Once its record is on the disk the day counts as paid;
// whoever finds it later with its run gone finishes it.
struct PayoutRecord {
  int owner = -1;  // the run's part of YULDEN.DTJ; -1 for none
  int playerNumber = 0;
  DayNumber day = 0;
  std::vector<RecordedAppend> appends;
  bool operator==(const PayoutRecord&) const = default;
};

// The record's bytes, checked by a sum, so that a record cut short (a power
// cut while it was written) reads as none.
std::string EncodePayoutRecord(const PayoutRecord& record);
std::optional<PayoutRecord> DecodePayoutRecord(std::string_view bytes);

// The record's place at the start of YULDEN.DTJ, used only under YULDEN.DTE's
// lock.
class PayoutJournal {
 public:
  explicit PayoutJournal(const std::string& programDir);
  // The pending record and which of its appends are known to be made.
  struct Pending {
    PayoutRecord record;
    std::vector<bool> done;
  };
  std::optional<Pending> Read();
  // Writes the record and makes it durable (the directory too, for a new
  // file): the commit point. A failure is thrown, and nothing is paid.
  void Commit(const PayoutRecord& record);
  // Notes that append `index` is made (not synced: the appends' own check
  // tells what a power cut left).
  void MarkDone(std::size_t index);
  void Clear();

 private:
  std::string programDir_;
};

// The pending record as YULDEN.DTJ holds it, for a look that changes
// nothing: the file is opened for reading only, never created, and no lock
// is taken (a record caught while it is written fails its sum: none).
std::optional<PayoutRecord> PeekPendingPayout(const std::string& programDir);

class AppendTarget;

// The record of an append to `target` (opened, not yet written) at
// `before`, where the file will end when the appends before it are made.
RecordedAppend RecordAppend(const AppendTarget& target, long long before, std::string bytes);

// What a later run finds of a recorded append in its file: made, not made,
// made only in part (a power cut), or delivered otherwise: a file that LORD
// has since consumed, replaced or shortened, or that others wrote after,
// counts as delivered, so nothing is ever written twice.
enum class AppendCheck { kThere, kMissing, kTorn, kDelivered };
AppendCheck CheckAppend(const RecordedAppend& append, const AppendTarget& target);

// Under YULDEN.DTE's lock: finishes the pending pay-out of a run that is
// done with it (it holds the lock no longer), with one DEBUG.MUL line. False
// when a record is pending under a lock that was taken over: its run may
// still be at work, so nothing may be paid now.
bool FinishPendingPayout(FileUser& user, const std::string& programDir, const FileLock& stampLock);

// Before a run's own work: the lock files of runs that are gone are
// removed, and a pay-out that such a run left is finished.
void RecoverGoneRuns(FileUser& user, const std::string& programDir);

}  // namespace yulden
