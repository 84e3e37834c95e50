#include "hostfiles/payout_journal.h"

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

#include "base/text.h"
#include "hostfiles/day_stamps.h"
#include "hostfiles/file_lock.h"
#include "hostfiles/file_user.h"
#include "hostfiles/run_files.h"
#include "platform/append_target.h"
#include "platform/case_blind_lookup.h"
#include "platform/directory_sync.h"
#include "platform/file_fault.h"
#include "platform/file_open.h"
#include "platform/file_read.h"
#include "platform/path_parts.h"

namespace yulden {
namespace {

// Released after the bytes are written: a lock file that cannot be deleted
// or a stamp file that cannot be closed no longer takes the pay-out back.
template <typename Held>
void ReleaseCounted(FileUser& user, Held& held) {
  try {
    held.Release();
  } catch (const std::exception& error) {
    user.Log(error.what());
  }
}

// Whether `have` is the start of `bytes`, and then nothing but zeros.
bool IsTornStartOf(const std::string& have, const std::string& bytes) {
  std::size_t same = 0;
  while (same < have.size() && same < bytes.size() && have[same] == bytes[same]) ++same;
  return have.find_first_not_of('\0', same) == std::string::npos;
}

// How long after its last lock file a run's own write may come. Nothing of
// another program's comes this soon after a power cut: the machine must
// come back and LORD be started and read the mail first.
constexpr long long kOwnWriteNs = 10'000'000'000LL;

// A file at its recorded size whose change time moved on only because the
// run's own write reached the disk without its bytes: where the file
// system was mounted again since (the run's boot has ended, or the file's
// device number changed, as a disk mounted anew gets), the inode's new
// times can be written back before the data and its size. A change time
// after the recorded one and within kOwnWriteNs of the run's last lock is
// that write's.
bool OwnWriteWithoutItsBytes(const RecordedAppend& a, const FilePlace& place,
                             const RecordingRun& run) {
  const bool mountedAgain = run.bootEnded || place.device != a.device;
  return mountedAgain && run.lockedNs > 0 && place.changedNs > a.changedNs &&
         place.changedNs <= run.lockedNs + kOwnWriteNs;
}

// What became of one append of a run that is gone.
enum class Outcome { kMadeNow, kThere, kNotAgain };

// Makes append `i` of a run that is gone as its mark says. The file's
// lock is held by the caller. One not started is first recorded anew at
// the file's end as it is now, in flight, so that a run that ends here is
// followed by one that checks it against its file; one in flight is checked.
Outcome Resolve(RunSlots& slots, int part, RunSlots::Pending& pending, std::size_t i,
                const std::string& path) {
  PayoutRecord& record = pending.record;
  std::vector<AppendMark>& marks = pending.marks;
  std::optional<AppendTarget> target(std::in_place, path);
  RecordedAppend& a = record.appends[i];
  if (marks[i] == AppendMark::kNotStarted) {
    if (target->Make()) SyncDirectoryOf(path);
    a = RecordAppend(*target, target->Place().size, a.bytes);
    marks[i] = AppendMark::kInFlight;
    slots.WriteRecord(part, record, marks);
  } else {
    const AppendCheck check = CheckAppend(a, *target, pending.run);
    if (check == AppendCheck::kThere) return Outcome::kThere;
    if (check == AppendCheck::kDelivered) return Outcome::kNotAgain;
    if (check == AppendCheck::kTorn) {
      const std::string found = target->Path();
      target.reset();
      CutFileTo(found, a.before);
      target.emplace(found);
    }
  }
  target->Append(a.bytes);
  const std::string later = target->Finish(true);
  if (!later.empty()) throw WriteError(later);
  return Outcome::kMadeNow;
}

// Finishes the pending pay-out of the gone run whose part this run holds.
void FinishGone(FileUser& user, const std::string& programDir, RunSlots& slots, int part) {
  std::optional<RunSlots::Pending> pending = slots.ReadRecord(user, part);
  if (!pending) {
    slots.FreeGonePart(part);
    return;
  }
  PayoutRecord& record = pending->record;
  std::vector<AppendMark>& marks = pending->marks;
  int made = 0, notAgain = 0;
  for (std::size_t i = 0; i < record.appends.size(); ++i) {
    if (marks[i] == AppendMark::kDone) continue;
    const std::string name = record.appends[i].name;
    const std::string path = programDir + name;
    FileLock lock = LockFile(user, path);
    const Outcome outcome = Resolve(slots, part, *pending, i, path);
    UnlockFile(lock);
    if (outcome == Outcome::kMadeNow) ++made;
    if (outcome == Outcome::kNotAgain) {
      ++notAgain;
      user.Log("The append to " + name +
               " that a run that is gone had in flight meets a file "
               "changed since (read, cut back, replaced or written after): it may have been made "
               "and read, "
               "so it is not made again");
    }
    marks[i] = AppendMark::kDone;
    slots.WriteMarks(part, marks);
  }
  // The stamp goes in unless a later visit has stamped the player since.
  const std::string stampPath = DayStampPath(programDir);
  if (ReadDayStampUnderCallersLock(programDir, record.playerNumber) < record.day) {
    WriteDayStampUnderCallersLock(programDir, record.playerNumber, record.day);
    SyncFile(stampPath);
  }
  slots.ClearRecord(part);
  slots.FreeGonePart(part);
  user.Log(
      "Finished the pay-out of a run that is gone for player " +
      std::to_string(record.playerNumber) + ", day " + std::to_string(record.day) + " (" +
      std::to_string(made) + " of " + std::to_string(record.appends.size()) + " appends made now" +
      (notAgain > 0 ? ", " + std::to_string(notAgain) + " in flight not made again" : "") + ")");
}

// The paths of the files `writes` go to, each once, by name in upper case:
// the one order in which their locks are taken.
std::vector<std::string> LockOrder(const std::vector<DecidedWrite>& writes) {
  std::map<std::string, std::string> byName;
  for (const DecidedWrite& write : writes) byName.emplace(UpperAscii(write.path), write.path);
  std::vector<std::string> paths;
  paths.reserve(byName.size());
  for (const auto& [name, path] : byName) paths.push_back(path);
  return paths;
}

// Finishes the pending pay-out of every run known to be gone; whether
// there was any.
bool FinishGoneRecords(FileUser& user, const std::string& programDir) {
  RunSlots& slots = user.Files().SlotsIn(programDir);
  slots.ClearGoneRuns(user);
  const std::vector<int> gone = slots.GonePayouts();
  for (int part : gone) {
    try {
      FinishGone(user, programDir, slots, part);
    } catch (const std::exception& error) {
      // Kept for a later run (this one holds the part to its end).
      user.Log(std::string(error.what()) +
               ": the pay-out of a run that is gone waits for a later run");
    }
  }
  return !gone.empty();
}

}  // namespace

RecordedAppend RecordAppend(const AppendTarget& target, long long before, std::string bytes) {
  RecordedAppend append;
  append.name = FileNameOf(target.Path());
  append.existed = target.Existed();
  append.device = target.Place().device;
  append.inode = target.Place().inode;
  append.before = before;
  append.changedNs = target.Place().changedNs;
  append.bytes = std::move(bytes);
  return append;
}

AppendCheck CheckAppend(const RecordedAppend& a, const AppendTarget& target,
                        const RecordingRun& run) {
  // Gone since, or missing still where it was missing before: it may have
  // been made and consumed.
  if (!target.Existed()) return AppendCheck::kDelivered;
  const FilePlace& place = target.Place();
  // Consumed and made anew, or replaced, since. (The inode tells; the
  // device number may change when the disk is mounted again.)
  if (a.existed && place.inode != a.inode) return AppendCheck::kDelivered;
  // Exactly as it stood before the write: the append was never made. The
  // change time tells this file from one that was written and then cut
  // back to the same size (an empty mail read and cut to nothing in place).
  if (a.existed && place.size == a.before) {
    if (place.changedNs == a.changedNs) return AppendCheck::kMissing;
    if (OwnWriteWithoutItsBytes(a, place, run)) return AppendCheck::kMissing;
    return AppendCheck::kDelivered;
  }
  if (place.size < a.before) return AppendCheck::kDelivered;  // shortened since
  const std::string have = ReadFilePart(target.Path(), a.before, a.bytes.size()).value_or("");
  if (have == a.bytes) return AppendCheck::kThere;
  // Cut off halfway by a power cut: the part is taken back and made whole.
  // What reached the disk is the bytes' start; where the file's size was
  // written back before its data, zeros follow it (no line LORD writes
  // holds a NUL).
  if (a.before + static_cast<long long>(have.size()) == place.size && IsTornStartOf(have, a.bytes))
    return AppendCheck::kTorn;
  return AppendCheck::kDelivered;  // others wrote after it: never written twice
}

void CommitPayout(FileUser& user, const std::string& programDir, LockedDayStamp& stamp,
                  int playerNumber, DayNumber day, const std::vector<DecidedWrite>& decided,
                  LockedFiles* taken) {
  RunSlots& slots = user.Files().SlotsIn(programDir);
  // One append per file, in the order of each file's first write: the state
  // of each file as it is opened here is then the one just before its
  // append's write, as the record keeps it.
  std::vector<DecidedWrite> writes;
  for (const DecidedWrite& write : decided) {
    if (write.bytes.empty()) continue;
    auto same = std::find_if(writes.begin(), writes.end(), [&](const DecidedWrite& w) {
      return UpperAscii(w.path) == UpperAscii(write.path);
    });
    if (same == writes.end()) {
      writes.push_back(write);
    } else {
      same->bytes += write.bytes;
    }
  }
  // Every lock the writes need, taken before anything is written (held
  // already where the pay-out took them beforehand).
  LockedFiles held = LockFiles(user, programDir, LockOrder(writes));
  std::vector<FileLock>& locks = held.locks;
  DirectoryLook* look = taken != nullptr ? &taken->look : &held.look;

  // Every file is opened (a missing one made, empty) before anything is
  // written, so that one that cannot be opened pays nothing and every
  // append of the record names a file by its inode.
  std::map<std::string, std::unique_ptr<AppendTarget>> targets;
  std::vector<AppendTarget*> targetOf;
  PayoutRecord record;
  record.playerNumber = playerNumber;
  record.day = day;
  for (const DecidedWrite& write : writes) {
    std::unique_ptr<AppendTarget>& target = targets[UpperAscii(write.path)];
    if (!target) {
      target = std::make_unique<AppendTarget>(write.path, look);
      target->Make();
    }
    const long long before = target->Place().size;
    record.appends.push_back(RecordAppend(*target, before, write.bytes));
    targetOf.push_back(target.get());
  }
  if (record.appends.size() > kMarks)
    throw std::runtime_error("the pay-out of player " + std::to_string(playerNumber) +
                             " has too many appends");
  const int part = slots.OwnPart(user);
  // The names of the files just made, and of the day's stamps, are durable
  // before the record that counts on them.
  look->SyncDirectory();

  // The commit point: before it nothing is paid, after it the day is paid
  // exactly once, by this run or by whichever run finds it gone. The first
  // append is in flight from here on.
  std::vector<AppendMark> marks(record.appends.size(), AppendMark::kNotStarted);
  if (!marks.empty()) marks[0] = AppendMark::kInFlight;
  slots.WriteRecord(part, record, marks);

  std::optional<std::string> fault;
  for (std::size_t i = 0; i < record.appends.size(); ++i) {
    if (marks[i] != AppendMark::kInFlight) {
      marks[i] = AppendMark::kInFlight;
      slots.WriteMarks(part, marks);
    }
    try {
      targetOf[i]->Append(record.appends[i].bytes);
    } catch (const std::exception& error) {
      // Taken back: not started, for the next run to make.
      if (!fault) fault = error.what();
      marks[i] = AppendMark::kNotStarted;
      continue;
    }
    const std::string later = targetOf[i]->Finish(true);
    if (!later.empty()) {
      // Written but maybe not durable: left in flight, checked against its
      // file by the next run; the rest waits in the record too.
      fault = later;
      break;
    }
    marks[i] = AppendMark::kDone;
    // The next append's flight is marked with this one's end, in one sync;
    // the last one's end is the record's clear.
  }
  // The day is paid from the commit on: stamped whatever became of the
  // appends (what failed waits in the record).
  try {
    stamp.Write(day);
    stamp.Sync();
    if (!fault) slots.ClearRecord(part);
  } catch (const std::exception& error) {
    // The record stays: the next run finds every append there and
    // finishes nothing twice.
    if (!fault) fault = error.what();
  }
  if (fault) {
    try {
      slots.WriteMarks(part, marks);
    } catch (const std::exception&) {
      // What the marks said before holds: every append in doubt is checked.
    }
  }
  for (auto& [name, target] : targets) {
    const std::string later = target->Finish(false);
    if (!later.empty()) user.Log(later);
  }
  for (auto lock = locks.rbegin(); lock != locks.rend(); ++lock) ReleaseCounted(user, *lock);
  if (taken != nullptr)
    for (auto lock = taken->locks.rbegin(); lock != taken->locks.rend(); ++lock)
      ReleaseCounted(user, *lock);
  ReleaseCounted(user, stamp);
  if (fault) throw std::runtime_error(*fault);
}

void FinishGonePayouts(FileUser& user, const std::string& programDir) {
  FinishGoneRecords(user, programDir);
}

LockedFiles LockPayout(FileUser& user, const std::string& programDir,
                       const std::vector<DecidedWrite>& writes) {
  std::vector<std::string> paths = LockOrder(writes);
  paths.insert(paths.begin(), DayStampPath(programDir));
  LockedFiles locks = LockFiles(user, programDir, paths);
  // A pay-out finished here may have made a file since the look.
  if (FinishGoneRecords(user, programDir))
    for (const std::string& path : paths) locks.look.Forget(path);
  return locks;
}

bool PayoutPendingFor(FileUser& user, const std::string& programDir, int playerNumber,
                      DayNumber day) {
  for (const RunSlots::Other& other : user.Files().SlotsIn(programDir).OtherPayouts())
    if (other.record.playerNumber == playerNumber && other.record.day == day) return true;
  return false;
}

void RecoverGoneRuns(FileUser& user, const std::string& programDir) {
  RunSlots& slots = user.Files().SlotsIn(programDir);
  slots.ClearGoneRuns(user);
  if (slots.GonePayouts().empty()) return;
  FileLock lock = LockFile(user, DayStampPath(programDir));
  FinishGonePayouts(user, programDir);
  UnlockFile(lock);
}

JournalReport ReportJournal(const std::string& programDir) {
  return RunSlots::ReadOnlyReport(programDir);
}

PayoutJournal::PayoutJournal(FileUser& user, const std::string& programDir)
    : user_(user), slots_(user.Files().SlotsIn(programDir)) {}

std::optional<RunSlots::Pending> PayoutJournal::Read() {
  return slots_.ReadRecord(user_, slots_.OwnPart(user_));
}

void PayoutJournal::Commit(const PayoutRecord& record) {
  std::vector<AppendMark> marks(record.appends.size(), AppendMark::kNotStarted);
  if (!marks.empty()) marks[0] = AppendMark::kInFlight;
  slots_.WriteRecord(slots_.OwnPart(user_), record, marks);
}

void PayoutJournal::Clear() { slots_.ClearRecord(slots_.OwnPart(user_)); }

}  // namespace yulden
