#pragma once

#include <memory>
#include <string>
#include <vector>

#include "hostfiles/lord_dir.h"

namespace yulden {

class FileUser;

// The runs of the program in one LORD directory. Each run has a part of
// YULDEN.DTJ of its own, claimed with a kernel lock that ends with the run
// however it ends, where it names its machine and the lock files it makes
// (by their marks). So a lock file that a run of this program left behind
// when it was killed is known at once: its part names it and nobody holds
// the part. Any other lock file (LORD's own, or one from a machine whose
// locks do not reach this one) is waited for as before.
class RunSlots {
 public:
  // The one of each directory ("" or ending in "/") for the whole run.
  static RunSlots& In(const std::string& dir);
  explicit RunSlots(std::string dir);
  ~RunSlots();  // this run's part is cleared
  RunSlots(const RunSlots&) = delete;
  RunSlots& operator=(const RunSlots&) = delete;

  static std::string JournalPath(const std::string& dir) { return dir + "YULDEN.DTJ"; }
  // Where in it the pending pay-out lies, and its room.
  static constexpr long long kRecordAt = 18432;
  static constexpr long long kRecordRoom = 16384;
  SharedFile& Journal() { return journal_; }

  // This run's part, claimed at the first need; -1 where the file system
  // keeps no kernel locks (lock files are then only waited for).
  int OwnSlot();
  // Names a lock file that this run is making, before it appears.
  void NoteLock(const std::string& lockPath, const FileMark& mark);
  // A lock file of this run could not be deleted: its part is kept at the
  // end, so that the next run knows the file for one of a run that is gone.
  void NoteLeftBehind() { leftBehind_ = true; }

  enum class Holder { kUnknown, kLiving, kGone };
  // Who made the lock file with this mark: a living run of this program, one
  // that is gone, or somebody this cannot tell (LORD, another machine). The
  // lock files of a run that is gone are removed here, this one among them
  // (one DEBUG.MUL line each), and its part freed; so is one that this run
  // made and could not delete, which it no longer holds.
  Holder HolderOf(FileUser& user, const FileMark& mark);
  // Whether the run of `slot` is gone (a pay-out's owner).
  bool SlotGone(int slot);
  // Removes the lock files of every run that is gone, one DEBUG.MUL line
  // each, and frees their parts.
  void ClearGoneRuns(FileUser& user);

 private:
  struct Entry {
    FileMark mark;
    std::string name;
  };
  struct Slot {
    bool used = false;
    std::string host;
    std::vector<Entry> entries;
  };
  std::vector<Slot> ReadSlots();
  // A claim taken on another run's part: whether that run is gone (the claim
  // is then kept, for the clearing).
  bool ClaimIfGone(int slot, const Slot& seen);
  void Clear(FileUser& user, int slot, const Slot& seen);

  std::string dir_;
  SharedFile journal_;
  std::vector<Slot> seen_;  // the parts as the claim found them
  int own_ = -2;  // -2 not yet claimed
  int nextEntry_ = 0;
  bool noKernelLocks_ = false;
  bool leftBehind_ = false;
};

}  // namespace yulden
