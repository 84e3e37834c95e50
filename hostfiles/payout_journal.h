#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostfiles/day_stamps.h"
#include "hostfiles/file_lock.h"
#include "hostfiles/journal_layout.h"
#include "hostfiles/run_slots.h"

namespace yulden {

class FileUser;
class LockedDayStamp;
class AppendTarget;

// One write a pay-out has decided: the bytes for the end of a file (the
// program's directory and a name as the program spells it).
struct DecidedWrite {
  std::string path;
  std::string bytes;
};

// The pay-out's commit, as a database commits, under YULDEN.DTE's lock
// (`stamp`, the player's day not yet stamped). Every file's lock is taken
// and every file opened (a missing one made empty) before anything is
// written; then the record of the whole pay-out goes durable into this
// run's part of YULDEN.DTJ: from there on the day is paid exactly once, by
// this run or by whoever finds it gone. Each append is marked done only
// once it is durable; the stamp follows, and the record's clear is durable
// before any lock is released. A fault is thrown after the locks are
// released; what was not made waits in the record for the next run.
// `taken`: the locks that the pay-out took beforehand (LockPayout), which
// are then taken again without a wait, whose look finds the files, and
// which are released here with the others, before the stamp's.
void CommitPayout(FileUser& user, const std::string& programDir, LockedDayStamp& stamp,
                  int playerNumber, DayNumber day, const std::vector<DecidedWrite>& writes,
                  LockedFiles* taken = nullptr);

// Every lock a pay-out may need, taken before it reads or writes anything:
// YULDEN.DTE's first, as every run takes it first, then those of the files
// that `writes` go to, in one order (by name in upper case), so that every
// long wait comes first and nodes never wait for each other in a circle;
// those free at once are taken together (LockFiles). Under them the pay-outs
// of runs that are gone are finished (FinishGonePayouts); where there were
// any, the look says nothing of the files.
LockedFiles LockPayout(FileUser& user, const std::string& programDir,
                       const std::vector<DecidedWrite>& writes);

// Under YULDEN.DTE's lock: finishes the pending pay-out of every run known
// to be gone, one DEBUG.MUL line each. A pay-out that cannot be finished now
// is logged and left for a later run; it never holds up this one.
void FinishGonePayouts(FileUser& user, const std::string& programDir);

// Whether a pay-out of this player's day is pending in the record of
// another run (living, or gone and not yet finished): the day is paid, and
// this visit closes as a repeat visit does.
bool PayoutPendingFor(FileUser& user, const std::string& programDir, int playerNumber,
                      DayNumber day);

// Before a run's own work: the lock files of runs that are gone are
// removed, and a pay-out that such a run left is finished.
void RecoverGoneRuns(FileUser& user, const std::string& programDir);

// What runs that are gone left and what pay-outs are pending, read only:
// nothing is created, claimed or changed, and nothing is logged.
using JournalReport = RunSlots::Report;
JournalReport ReportJournal(const std::string& programDir);

// This run's own record (for the pay-out's tests and tools): committed as
// the pay-out commits it, its first append in flight and the others not
// started.
class PayoutJournal {
 public:
  // `user` hears of what is set aside, and its run's part holds the record.
  PayoutJournal(FileUser& user, const std::string& programDir);
  std::optional<RunSlots::Pending> Read();
  void Commit(const PayoutRecord& record);
  void Clear();

 private:
  FileUser& user_;
  RunSlots& slots_;
};

// The record of an append to `target` (opened, not yet written) at
// `before`, where the file will end when the appends before it are made:
// the file as it stands now, which must be as it stands just before the
// append's write (nothing writes it in between: its lock is held, and no
// other append of the record goes to the same file first).
RecordedAppend RecordAppend(const AppendTarget& target, long long before, std::string bytes);

// What a later run finds of the append that was in flight when its run
// ended: made (its bytes at their place), not made (the file exactly as
// recorded: the same inode, size and change time), made only in part (a
// power cut), or met with a file changed since in any other way (consumed,
// replaced, shortened, cut back to the recorded size, written after): it
// may have been made and read since, so it is never made again.
// `run` tells of the run that recorded it: after a power cut the file
// system may have kept the time of that run's own write without its bytes.
enum class AppendCheck { kThere, kMissing, kTorn, kDelivered };
AppendCheck CheckAppend(const RecordedAppend& append, const AppendTarget& target,
                        const RecordingRun& run = {});

}  // namespace yulden
