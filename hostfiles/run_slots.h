#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hostfiles/journal_layout.h"
#include "platform/file_mark.h"
#include "platform/shared_file.h"

namespace yulden {

class FileUser;

// What, besides its part's kernel lock being free, proves the run of a part
// gone to the run `self` that asks (never about its own parts):
//   kPartFree: the run is of this machine, and its boot has ended or its
//     process is no more (`processRunning`, given the process's number and
//     start: none of the number lives, or one that started at another time);
//     its part free, or no kernel locks at all, then proves it gone;
//   kKernelLockFree: only its part's kernel lock, free, proves it gone: the
//     run is of another machine, and its own line and `self` both say that
//     their kernel locks reach every machine; or it is of this machine and
//     boot, its line says it held a kernel lock, and a process of its number
//     lives whose start does not tell it from the run's (not known, or the
//     same);
//   kNothing: nothing this run can see (another machine, whose lock may not
//     reach this one; a run of this machine without kernel locks whose
//     process number lives): it may live, and is waited for.
enum class GoneProof { kNothing, kPartFree, kKernelLockFree };
GoneProof WhatProvesGone(const RunIdentity& run, const RunIdentity& self,
                         bool (*processRunning)(long long process, long long started));

// The runs of the program in one LORD directory, each in its parts of
// YULDEN.DTJ (hostfiles/journal_layout). A run claims its part with a
// kernel lock at its first write (its first lock file, its pay-out) and
// names in it its machine, its boot, whether its kernel locks reach every
// machine, and the lock files it makes, each durable before the file
// appears. Where its kernel locks may not reach every machine (or there
// are none), that lock cannot keep a run of another machine out of the
// part: the part is then the run's only once it has also made the part's
// claim file exclusively, which it removes when it frees the part. A run is known to be gone only
// when nobody holds its part and its line says so (WhatProvesGone): this machine, and an earlier
// boot or a process that is no more; or another machine, where its locks and this run's reach every
// machine. Its lock files then go at once, and whoever holds its part finishes the pay-out it left.
// Any other run of another machine, and any lock file nobody names (LORD's own), is waited for as
// before.
class RunSlots {
 public:
  // How this run's kernel locks on the file are seen: as the file system
  // keeps them, or by no other run at all, as if each run were on a
  // machine of its own whose locks stay on it (for tests of such a mount).
  enum class KernelLocks { kAsKept, kUnseenByOthers };
  // The run's one of `dir` ("" or ending in "/") is its RunFiles's.
  explicit RunSlots(std::string dir, KernelLocks locks = KernelLocks::kAsKept);
  ~RunSlots();  // this run's parts are freed (kept with a pay-out pending)
  RunSlots(const RunSlots&) = delete;
  RunSlots& operator=(const RunSlots&) = delete;

  static std::string JournalPath(const std::string& dir) { return dir + "YULDEN.DTJ"; }
  // Where the parts and records that fail their checks are kept for the
  // sysop.
  static std::string SetAsidePath(const std::string& dir) { return dir + "YULDEN.DTJ.set-aside"; }

  // This run's part (claimed now, at the first need).
  int OwnPart(FileUser& user);
  // Names a lock file that this run is making, durable before it appears.
  void NoteLock(FileUser& user, const std::string& lockPath, const FileMark& mark);
  // Names several, all made durable by one sync before any appears.
  struct NewLock {
    std::string path;
    FileMark mark;
  };
  void NoteLocks(FileUser& user, const std::vector<NewLock>& locks);
  // A lock file of this run is gone (deleted at its release): its entry is
  // free again.
  void NoteUnlocked(const std::string& lockPath);
  // A lock file of this run could not be deleted: its part is kept at the
  // end, so that the next run knows the file for one of a run that is gone.
  void NoteLeftBehind() { leftBehind_ = true; }

  enum class Holder { kUnknown, kLiving, kGone };
  // Who made the lock file with this mark: a living run of this program, one
  // that is gone, or somebody this cannot tell (LORD, another machine). The
  // lock files of a run that is gone are removed here, this one among them
  // (one DEBUG.MUL line each); so is one that this run made and could not
  // delete, which it no longer holds.
  Holder HolderOf(FileUser& user, const FileMark& mark);
  // Removes the lock files of every run that is gone, one DEBUG.MUL line
  // each, frees their parts, and keeps hold of those with a pay-out pending
  // (GonePayouts). Parts that fail their checks are set aside.
  void ClearGoneRuns(FileUser& user);
  // The parts of gone runs that this run holds with a pay-out pending.
  std::vector<int> GonePayouts() const { return gonePending_; }

  // The records of the parts. `part`: this run's own, or one held as gone.
  struct Pending {
    PayoutRecord record;
    std::vector<AppendMark> marks;
    RecordingRun run;  // the run that wrote it
  };
  // The pending record of a part this run holds (its current slot); a
  // record or marks that fail their checks are set aside (logged) and read
  // as none.
  std::optional<Pending> ReadRecord(FileUser& user, int part);
  // The record and its marks, durable, in the slot that is not current; it
  // is current from then on, and the one before is cleared, durable.
  void WriteRecord(int part, const PayoutRecord& record, const std::vector<AppendMark>& marks);
  // The current record's marks, written in place, durable.
  void WriteMarks(int part, const std::vector<AppendMark>& marks);
  // Clears the record (every slot), durable.
  void ClearRecord(int part);
  // Frees a part held as gone, once its pay-out is finished.
  void FreeGonePart(int part);

  // A run that held a lock file of `mark` through all of a lock's waits is
  // waited out: its other lock files are taken over at once, not each after
  // its own waits (the run is held up as a whole, or gone on a machine
  // whose end this one cannot see). Its record is never touched for that.
  void NoteWaitedOut(const FileMark& mark);
  bool HeldByRunWaitedOut(const FileMark& mark);

  // The pending pay-outs of the other runs, each with whether its run is
  // known to be gone (read now; nothing is claimed or changed).
  struct Other {
    int part;
    bool gone;
    PayoutRecord record;
  };
  std::vector<Other> OtherPayouts();

  // What is there, read only (nothing created, claimed or changed): the lock
  // files of runs that are gone, the pending pay-outs, and what fails its
  // checks.
  struct Report {
    std::vector<std::string> goneLockFiles;
    struct Payout {
      PayoutRecord record;
      bool runGone;
    };
    std::vector<Payout> payouts;
    std::vector<std::string> faults;
  };
  static Report ReadOnlyReport(const std::string& dir);
  // Removes the claim files of the parts of `dir`'s file (with the file, at
  // an uninstall).
  static void RemoveClaimFiles(const std::string& dir);

 private:
  void Ready(FileUser& user);
  // This run as its line names it.
  RunIdentity Self();
  std::vector<PartImage> ReadParts();
  // The parts as ReadParts last read them, once; else read now.
  std::vector<PartImage> RecentParts();
  int ClaimPart(FileUser& user);
  // Whether the run of `image` is known to be gone. With `claim` the part is
  // claimed when it is (kept until Unclaim).
  bool Gone(int part, const PartImage& image, bool claim);
  void ClearLocks(FileUser& user, const PartImage& image);
  void FreePart(int part);
  void SetAsidePart(FileUser& user, int part, const std::string& fault);
  void Log(FileUser& user, const std::string& line);
  // One DEBUG.MUL line for the run where the file system keeps no kernel
  // locks.
  void SayNoKernelLocks(FileUser& user);
  // The part's kernel lock taken (`take`) or tested.
  SharedFile::Claim KernelClaim(int part, bool take);
  void KernelUnclaim(int part);
  // Whether parts are held by claim files too: this run's kernel locks may
  // not reach every machine, or there are none.
  bool ClaimsByFile();
  std::string ClaimPath(int part) const { return dir_ + ClaimFileName(part); }
  // Makes the claim file of `part`, whose kernel lock this run holds (if
  // there are kernel locks); one of a run that is gone is removed first.
  // False while another run's stands.
  bool TakeClaimFile(int part);
  // Removes the claim file of `part` if its run is proven gone (no line:
  // a claim file is never logged, its run's lock files are); true when no
  // claim file is left.
  bool ClearGoneClaim(int part);
  // Whether the run whose line a claim file holds is proven gone, where
  // this run holds the part's kernel lock (or there are none).
  bool ClaimGone(const std::string& line);

  std::string dir_;
  SharedFile file_;
  bool ready_ = false;
  std::vector<int> own_;  // this run's parts, the first holding its record
  // What this run knows of the slots of a part it writes records to: the
  // current one (-1: none), the last one written or read, and its
  // generation.
  struct SlotState {
    int current = -1;
    int last = -1;
    long long generation = 0;
  };
  std::map<int, SlotState> slots_;
  // The slots of `part` as known, else as read now.
  SlotState& StateOf(int part);
  struct Place {
    int part;
    int entry;
  };
  std::map<std::string, Place> entries_;  // this run's lock files, by name in upper case
  std::vector<int> gonePending_;
  std::vector<RunIdentity> waitedOut_;
  std::optional<std::vector<PartImage>> recent_;
  bool noKernelLocks_ = false;
  std::optional<bool> locksReach_;  // asked once, at the first need
  bool saidNoKernelLocks_ = false;
  KernelLocks kernelLocks_;
  bool leftBehind_ = false;
  bool recordPending_ = false;
};

}  // namespace yulden
