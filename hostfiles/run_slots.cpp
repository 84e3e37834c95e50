#include "hostfiles/run_slots.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>

#include "base/text.h"
#include "hostfiles/file_user.h"
#include "platform/append_target.h"
#include "platform/case_blind_lookup.h"
#include "platform/directory_sync.h"
#include "platform/exclusive_create.h"
#include "platform/file_read.h"
#include "platform/machine.h"
#include "platform/path_parts.h"

namespace yulden {
namespace {

constexpr std::size_t kPartHead = static_cast<std::size_t>(kPartHeadSize);
constexpr std::size_t kAllSlots = static_cast<std::size_t>(kSlots * kSlotSize);

// Where the record of slot `slot` of `part` starts in the file: its first
// byte, 0, clears it.
long long RecordOffset(int part, int slot) {
  return PartOffset(part) + SlotAt(slot) + static_cast<long long>(kMarks);
}

std::vector<PartImage> DecodeParts(const std::string& bytes) {
  std::vector<PartImage> parts;
  for (std::size_t at = 0; at < bytes.size() && parts.size() < static_cast<std::size_t>(kMaxParts);
       at += static_cast<std::size_t>(kPartSize))
    parts.push_back(DecodePart(std::string_view(bytes).substr(at, kPartHead)));
  return parts;
}

int PartCount(long long size) {
  if (size <= kJournalHeaderSize) return 0;
  const long long count = (size - kJournalHeaderSize + kPartSize - 1) / kPartSize;
  return static_cast<int>(std::min<long long>(count, kMaxParts));
}

bool SameFile(const LockEntry& entry, const FileMark& mark) {
  return entry.inode == mark.inode && entry.writtenNs == mark.writtenNs;
}

}  // namespace

GoneProof WhatProvesGone(const RunIdentity& run, const RunIdentity& self,
                         bool (*processRunning)(long long, long long)) {
  if (run.machine != self.machine)
    return run.locksReach && self.locksReach ? GoneProof::kKernelLockFree : GoneProof::kNothing;
  if (run.boot != self.boot) return GoneProof::kPartFree;
  // A part of this very process number from this boot is of an earlier
  // process: this one's own parts are never asked about. A process of the
  // run's number that started at another time took the number since.
  if (run.process == self.process || !processRunning(run.process, run.started))
    return GoneProof::kPartFree;
  // A process of that number lives, and its start cannot tell it from the
  // run's (not known, or the same): the part's kernel lock, which this
  // machine keeps for every process on it, tells, where the run's line says
  // it held one.
  return run.locksReach ? GoneProof::kKernelLockFree : GoneProof::kNothing;
}

RunSlots::RunSlots(std::string dir, KernelLocks locks)
    : dir_(std::move(dir)), file_(JournalPath(dir_), kJournalFirstSize), kernelLocks_(locks) {}

RunSlots::~RunSlots() {
  if (own_.empty() || leftBehind_) return;
  try {
    const bool byFile = ClaimsByFile();
    for (std::size_t i = 0; i < own_.size(); ++i) {
      // A part with a pay-out still pending stays, for the next run to find
      // gone and finish.
      if (i == 0 && recordPending_) continue;
      file_.Write(PartOffset(own_[i]), std::string(1, '\0'));
      // Its claim file last, once the part reads free: nobody else removes
      // the claim file of a living run.
      if (byFile) RemoveFile(ClaimPath(own_[i]));
    }
  } catch (...) {
    // Left as it is, the part reads as a run that is gone: the next run
    // finds nothing of it to clear.
  }
}

SharedFile::Claim RunSlots::KernelClaim(int part, bool take) {
  // Runs as if on machines of their own: no other run's lock is seen.
  if (kernelLocks_ == KernelLocks::kUnseenByOthers) return SharedFile::Claim::kTaken;
  return take ? file_.TryClaim(PartOffset(part), kPartSize)
              : file_.TestClaim(PartOffset(part), kPartSize);
}

void RunSlots::KernelUnclaim(int part) {
  if (kernelLocks_ != KernelLocks::kUnseenByOthers) file_.Unclaim(PartOffset(part), kPartSize);
}

bool RunSlots::ClaimsByFile() { return !Self().locksReach; }

bool RunSlots::ClaimGone(const std::string& line) {
  const std::optional<RunIdentity> run = DecodeRunLine(line);
  // A claim file that holds no run's line (not this program's) is never
  // taken for gone: its part stays taken.
  return run && WhatProvesGone(*run, Self(), ProcessRunning) == GoneProof::kPartFree;
}

bool RunSlots::ClearGoneClaim(int part) {
  const std::string path = ClaimPath(part);
  const std::optional<std::string> line =
      ReadFilePart(path, 0, static_cast<std::size_t>(kRunLineSize) + 1);
  if (!line) return true;
  if (!ClaimGone(*line)) return false;
  // Moved and compared: a claim file made meanwhile by another run is never
  // removed for this one.
  return RemoveIfHolding(LocatePath(path), *line);
}

bool RunSlots::TakeClaimFile(int part) {
  const std::string line = EncodeRunLine(Self());
  // A second try after a claim file of a run that is gone was removed.
  for (int tries = 0; tries < 2; ++tries) {
    if (CreateExclusive(ClaimPath(part), line)) return true;
    if (!ClearGoneClaim(part)) return false;
  }
  return false;
}

void RunSlots::Log(FileUser& user, const std::string& line) { user.Log(line); }

void RunSlots::SayNoKernelLocks(FileUser& user) {
  if (!noKernelLocks_ || saidNoKernelLocks_) return;
  saidNoKernelLocks_ = true;
  Log(user, file_.Path() +
                ": the file system keeps no kernel locks; runs are told apart by "
                "their machine, boot and process, and a run of another machine is waited for");
}

RunIdentity RunSlots::Self() {
  const MachineBoot& machine = ThisMachineBoot();
  if (!locksReach_)
    locksReach_ = kernelLocks_ == KernelLocks::kAsKept && file_.ClaimsReachEveryMachine();
  return {
      machine.machine, machine.boot, machine.host, machine.process, *locksReach_ && !noKernelLocks_,
      machine.started};
}

void RunSlots::Ready(FileUser& user) {
  if (ready_) return;
  file_.Open();
  if (file_.Created()) {
    // Made here: its header goes in first, made durable with the first
    // entry or record; its name is made durable now.
    file_.Write(0, JournalHeader());
    SyncDirectoryOf(file_.Path());
    ready_ = true;
    return;
  }
  HeaderCheck check = CheckJournalHeader(file_.Read(0, kJournalHeaderSize));
  if (check == HeaderCheck::kBlank) {
    // Only a file just made reads blank: one whose every byte is zero. Its
    // maker may write the header meanwhile, before anything else.
    const std::string all = file_.Read(
        0, static_cast<std::size_t>(std::min<long long>(file_.Size(), PartOffset(kMaxParts))));
    check = CheckJournalHeader(std::string_view(all).substr(0, kJournalHeaderSize));
    if (check == HeaderCheck::kBlank && all.find_first_not_of('\0') != std::string::npos)
      check = CheckJournalHeader(file_.Read(0, kJournalHeaderSize)) == HeaderCheck::kOurs
                  ? HeaderCheck::kOurs
                  : HeaderCheck::kForeign;
  }
  if (check == HeaderCheck::kForeign) {
    const std::string aside = "YULDEN.DTJ.set-aside-" + std::to_string(ThisMachineBoot().process);
    file_.SetAside(aside);
    Log(user, file_.Path() +
                  " is not of this program's format (an older one, or damaged): "
                  "set aside as " +
                  aside + ", nothing in it acted on");
    check = CheckJournalHeader(file_.Read(0, kJournalHeaderSize));
  }
  if (check != HeaderCheck::kOurs) {
    file_.Write(0, JournalHeader());
    if (file_.Created()) SyncDirectoryOf(file_.Path());
  }
  ready_ = true;
}

std::vector<PartImage> RunSlots::ReadParts() {
  const long long size = file_.Size();
  const int count = PartCount(size);
  recent_ = DecodeParts(file_.ReadFresh(
      kJournalHeaderSize, static_cast<std::size_t>(count * kPartSize), kJournalHeaderSize));
  return *recent_;
}

std::vector<PartImage> RunSlots::RecentParts() {
  if (!recent_) return ReadParts();
  std::vector<PartImage> parts = std::move(*recent_);
  recent_.reset();
  return parts;
}

int RunSlots::ClaimPart(FileUser& user) {
  Ready(user);
  // The parts as last read will do: the kernel lock (or, without kernel
  // locks, the reading back) has the last word on a free part.
  const std::vector<PartImage> parts = RecentParts();
  for (int k = 0; k < kMaxParts; ++k) {
    if (k < static_cast<int>(parts.size()) &&
        parts[static_cast<std::size_t>(k)].kind != PartImage::Kind::kFree)
      continue;
    if (std::find(own_.begin(), own_.end(), k) != own_.end()) continue;
    if (!noKernelLocks_) {
      const SharedFile::Claim claim = KernelClaim(k, true);
      if (claim == SharedFile::Claim::kBusy) continue;
      if (claim == SharedFile::Claim::kNoKernelLocks) noKernelLocks_ = true;
    }
    SayNoKernelLocks(user);
    // Where the kernel lock may not keep a run of another machine out, the
    // part's claim file does: made with O_EXCL, it is this run's or not.
    const bool byFile = ClaimsByFile();
    if (byFile && !TakeClaimFile(k)) {
      if (!noKernelLocks_) KernelUnclaim(k);
      continue;
    }
    // The parts were read a moment ago: a run that took this part since
    // and was killed (its kernel lock gone with it) may have left a pay-out
    // in it, never to be written over. Read again under the claim.
    if (k < static_cast<int>(parts.size()) &&
        DecodePart(file_.Read(PartOffset(k), kPartHead)).kind != PartImage::Kind::kFree) {
      if (byFile) RemoveFile(ClaimPath(k));
      if (!noKernelLocks_) KernelUnclaim(k);
      continue;
    }
    if (PartOffset(k + 1) > file_.Size()) file_.Reserve(PartOffset(k + 1));
    // The run's line, blank entries and every slot empty, in one write.
    std::string head = EncodeRunLine(Self());
    for (int i = 0; i < kEntries; ++i) head += kBlankEntry;
    head.resize(static_cast<std::size_t>(kSlotsAt), ' ');
    for (int slot = 0; slot < kSlots; ++slot) {
      head.resize(static_cast<std::size_t>(SlotAt(slot)), '\0');
      head += std::string(kMarks, '0') + '\0';
    }
    file_.Write(PartOffset(k), head);
    if (noKernelLocks_) {
      // Nothing keeps another run from taking the same free part at the same
      // moment: the part is this run's only when it reads so afterwards.
      const PartImage now = DecodePart(file_.Read(PartOffset(k), kPartHead));
      if (now.kind != PartImage::Kind::kRun || !(now.run == DecodePart(head).run)) {
        if (byFile) RemoveFile(ClaimPath(k));
        continue;
      }
    }
    own_.push_back(k);
    slots_[k] = {};
    return k;
  }
  throw std::runtime_error(file_.Path() + " has no free part left");
}

int RunSlots::OwnPart(FileUser& user) {
  if (own_.empty()) ClaimPart(user);
  return own_.front();
}

void RunSlots::NoteLock(FileUser& user, const std::string& lockPath, const FileMark& mark) {
  NoteLocks(user, {{lockPath, mark}});
}

void RunSlots::NoteLocks(FileUser& user, const std::vector<NewLock>& locks) {
  if (locks.empty()) return;
  OwnPart(user);
  // The entries' bytes by where they go: those side by side are written
  // in one piece.
  std::map<long long, std::string> writes;
  for (const NewLock& lock : locks) {
    const std::string name = UpperAscii(FileNameOf(lock.path));
    Place place{-1, -1};
    if (auto found = entries_.find(name); found != entries_.end()) {
      place = found->second;  // a lock of this name replaced (taken over)
    } else {
      for (int part : own_) {
        for (int i = 0; i < kEntries && place.part < 0; ++i) {
          const bool used = std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) {
            return e.second.part == part && e.second.entry == i;
          });
          if (!used) place = {part, i};
        }
      }
      if (place.part < 0) place = {ClaimPart(user), 0};  // every entry in use: a part more
    }
    entries_[name] = place;
    LockEntry entry{lock.mark.device, lock.mark.inode, lock.mark.writtenNs, FileNameOf(lock.path)};
    writes[PartOffset(place.part) + kEntriesAt + place.entry * kEntrySize] = EncodeEntry(entry);
  }
  for (auto at = writes.begin(); at != writes.end();) {
    const long long offset = at->first;
    std::string bytes = at->second;
    for (++at; at != writes.end() && at->first == offset + static_cast<long long>(bytes.size());
         ++at)
      bytes += at->second;
    file_.Write(offset, bytes);
  }
  // On the disk before the lock files can be: after a power cut each lock
  // file is always known for one of a boot that has ended.
  file_.SyncData();
}

void RunSlots::NoteUnlocked(const std::string& lockPath) {
  entries_.erase(UpperAscii(FileNameOf(lockPath)));
}

bool RunSlots::Gone(int part, const PartImage& image, bool claim) {
  if (image.kind != PartImage::Kind::kRun) return false;
  const GoneProof proof = WhatProvesGone(image.run, Self(), ProcessRunning);
  if (proof == GoneProof::kNothing) return false;
  if (noKernelLocks_) return proof == GoneProof::kPartFree;
  const SharedFile::Claim got = KernelClaim(part, claim);
  if (got == SharedFile::Claim::kBusy) return false;
  if (got == SharedFile::Claim::kNoKernelLocks) {
    noKernelLocks_ = true;
    return proof == GoneProof::kPartFree;
  }
  return true;
}

void RunSlots::ClearLocks(FileUser& user, const PartImage& image) {
  for (const std::optional<LockEntry>& entry : image.entries) {
    if (!entry) continue;
    const std::string path = LocatePath(dir_ + entry->name);
    const std::optional<FileMark> now = MarkOf(path);
    if (!now || !SameFile(*entry, *now)) continue;
    if (RemoveFile(path))
      Log(user, "Removed the lock file " + path + " left by a run that is gone");
  }
}

void RunSlots::FreePart(int part) {
  file_.Write(PartOffset(part), std::string(1, '\0'));
  // The claim file of the run that is gone, once the part reads free, and
  // before this run lets the part's kernel lock go.
  if (ClaimsByFile()) ClearGoneClaim(part);
  KernelUnclaim(part);
}

void RunSlots::FreeGonePart(int part) {
  gonePending_.erase(std::remove(gonePending_.begin(), gonePending_.end(), part),
                     gonePending_.end());
  FreePart(part);
}

void RunSlots::SetAsidePart(FileUser& user, int part, const std::string& fault) {
  const std::string bytes = file_.Read(PartOffset(part), static_cast<std::size_t>(kPartSize));
  const std::string later = AppendToFile(SetAsidePath(dir_),
                                         "--- part " + std::to_string(part) + " of " +
                                             file_.Path() + ": " + fault + "\n" + bytes + "\n",
                                         true);
  Log(user, "Set aside part " + std::to_string(part) + " of " + file_.Path() + " in " +
                SetAsidePath(dir_) + ": " + fault + (later.empty() ? "" : " (" + later + ")"));
  FreePart(part);
}

RunSlots::Holder RunSlots::HolderOf(FileUser& user, const FileMark& mark) {
  Ready(user);
  const std::vector<PartImage> parts = ReadParts();
  for (int k = 0; k < static_cast<int>(parts.size()); ++k) {
    const PartImage& image = parts[static_cast<std::size_t>(k)];
    if (image.kind != PartImage::Kind::kRun) continue;
    for (const std::optional<LockEntry>& entry : image.entries) {
      if (!entry || !SameFile(*entry, mark)) continue;
      if (std::find(own_.begin(), own_.end(), k) != own_.end()) {
        // This run's own, which it failed to delete when it let it go.
        const std::string path = LocatePath(dir_ + entry->name);
        if (RemoveFile(path))
          Log(user, "Removed the lock file " + path + " that this run could not delete before");
        return Holder::kGone;
      }
      if (std::find(gonePending_.begin(), gonePending_.end(), k) != gonePending_.end()) {
        ClearLocks(user, image);
        return Holder::kGone;
      }
      const bool gone = Gone(k, image, true);
      SayNoKernelLocks(user);
      if (!gone) return Holder::kLiving;
      ClearLocks(user, image);
      if (image.recordPending) {
        gonePending_.push_back(k);
      } else {
        FreePart(k);
      }
      return Holder::kGone;
    }
  }
  return Holder::kUnknown;
}

namespace {

// The run whose part names the lock file of `mark`; nothing when none does.
const PartImage* HolderPart(const std::vector<PartImage>& parts, const FileMark& mark) {
  for (const PartImage& image : parts) {
    if (image.kind != PartImage::Kind::kRun) continue;
    for (const std::optional<LockEntry>& entry : image.entries)
      if (entry && SameFile(*entry, mark)) return &image;
  }
  return nullptr;
}

}  // namespace

void RunSlots::NoteWaitedOut(const FileMark& mark) {
  const std::vector<PartImage> parts = ReadParts();
  if (const PartImage* holder = HolderPart(parts, mark)) waitedOut_.push_back(holder->run);
}

bool RunSlots::HeldByRunWaitedOut(const FileMark& mark) {
  if (waitedOut_.empty()) return false;
  const std::vector<PartImage> parts = ReadParts();
  const PartImage* holder = HolderPart(parts, mark);
  return holder != nullptr &&
         std::find(waitedOut_.begin(), waitedOut_.end(), holder->run) != waitedOut_.end();
}

void RunSlots::ClearGoneRuns(FileUser& user) {
  Ready(user);
  const std::vector<PartImage> parts = ReadParts();
  for (int k = 0; k < static_cast<int>(parts.size()); ++k) {
    if (std::find(own_.begin(), own_.end(), k) != own_.end()) continue;
    if (std::find(gonePending_.begin(), gonePending_.end(), k) != gonePending_.end()) continue;
    const PartImage& image = parts[static_cast<std::size_t>(k)];
    if (image.kind == PartImage::Kind::kBad) {
      // Never a living run's (it writes only what reads back), unless it is
      // being written this moment: then its part is held.
      // Where a run of another machine may hold it unseen, only with no
      // claim file of a living run.
      if (noKernelLocks_ || KernelClaim(k, true) != SharedFile::Claim::kTaken) continue;
      if (!ClaimsByFile() || ClearGoneClaim(k)) {
        SetAsidePart(user, k, image.fault);
      } else {
        KernelUnclaim(k);
      }
      continue;
    }
    if (!Gone(k, image, true)) continue;
    ClearLocks(user, image);
    if (image.recordPending) {
      gonePending_.push_back(k);
    } else {
      FreePart(k);
    }
  }
  SayNoKernelLocks(user);
}

std::optional<RunSlots::Pending> RunSlots::ReadRecord(FileUser& user, int part) {
  Ready(user);
  const std::string bytes = file_.Read(PartOffset(part), static_cast<std::size_t>(kPartSize));
  const std::string_view all =
      bytes.size() > static_cast<std::size_t>(kSlotsAt)
          ? std::string_view(bytes).substr(static_cast<std::size_t>(kSlotsAt))
          : std::string_view();
  SlotsRead slots = DecodeSlots(all);
  SlotState& state = slots_[part];
  state.current = -1;
  RecordRead& read = slots.current;
  if (read.kind == RecordRead::Kind::kNone) return std::nullopt;
  const std::string_view slot = SlotBytes(all, slots.slot);
  std::optional<std::vector<AppendMark>> marks;
  if (read.kind == RecordRead::Kind::kRecord) {
    marks = DecodeMarks(slot, read.record.appends.size());
    if (!marks) read.fault = "the record's marks are damaged";
  }
  if (read.kind == RecordRead::Kind::kBad || !marks) {
    const std::string later =
        AppendToFile(SetAsidePath(dir_),
                     "--- the pay-out record of part " + std::to_string(part) + " of " +
                         file_.Path() + ": " + read.fault + "\n" + std::string(slot) + "\n",
                     true);
    Log(user, "Set aside the pay-out record of part " + std::to_string(part) + " of " +
                  file_.Path() + " in " + SetAsidePath(dir_) + ", never acted on: " + read.fault +
                  (later.empty() ? "" : " (" + later + ")"));
    ClearRecord(part);
    return std::nullopt;
  }
  // An older record left beside the current one (its clear never made) is
  // cleared, durable, before anything is done by the current one: it can
  // never come back once this one's appends are made.
  for (int older : slots.older) file_.Write(RecordOffset(part, older), std::string(1, '\0'));
  if (!slots.older.empty()) file_.SyncData();
  state = {slots.slot, slots.slot, read.generation};
  Pending pending{std::move(read.record), std::move(*marks), {}};
  const PartImage image = DecodePart(std::string_view(bytes).substr(0, kPartHead));
  if (image.kind == PartImage::Kind::kRun) {
    const MachineBoot& self = ThisMachineBoot();
    pending.run.bootEnded = image.run.machine == self.machine && image.run.boot != self.boot;
    for (const std::optional<LockEntry>& entry : image.entries)
      if (entry) pending.run.lockedNs = std::max(pending.run.lockedNs, entry->writtenNs);
  }
  return pending;
}

RunSlots::SlotState& RunSlots::StateOf(int part) {
  auto known = slots_.find(part);
  if (known != slots_.end()) return known->second;
  // A part this run neither claimed nor read: its slots as they are.
  const SlotsRead read = DecodeSlots(file_.Read(PartOffset(part) + kSlotsAt, kAllSlots));
  SlotState& state = slots_[part];
  if (read.current.kind == RecordRead::Kind::kRecord)
    state = {read.slot, read.slot, read.current.generation};
  return state;
}

void RunSlots::WriteRecord(int part, const PayoutRecord& record,
                           const std::vector<AppendMark>& marks) {
  SlotState& state = StateOf(part);
  const long long generation = state.generation + 1;
  const std::string bytes = EncodePayoutRecord(record, generation);
  // What could not be read back is never written: a pay-out too large or
  // out of range pays nothing.
  const RecordRead check = DecodePayoutRecord(bytes);
  if (bytes.size() > kRecordRoom || record.appends.size() > kMarks ||
      check.kind != RecordRead::Kind::kRecord || !(check.record == record))
    throw std::runtime_error("the pay-out of player " + std::to_string(record.playerNumber) +
                             " does not fit its record");
  // Never over the current record: into the other slot, durable, and only
  // then the current one cleared (durable too, before anything the new one
  // leads to is done), so that a write cut short anywhere leaves one whole
  // record of the two to go by.
  const int from = state.current >= 0 ? state.current : state.last;
  const int slot = from >= 0 ? (from + 1) % kSlots : 0;
  file_.Write(PartOffset(part) + SlotAt(slot), EncodeMarks(marks) + bytes);
  file_.SyncData();
  if (state.current >= 0) {
    file_.Write(RecordOffset(part, state.current), std::string(1, '\0'));
    file_.SyncData();
  }
  state = {slot, slot, generation};
  if (std::find(own_.begin(), own_.end(), part) != own_.end() && part == own_.front())
    recordPending_ = true;
}

void RunSlots::WriteMarks(int part, const std::vector<AppendMark>& marks) {
  const SlotState& state = StateOf(part);
  if (state.current < 0) throw std::logic_error("marks written with no record");
  file_.Write(PartOffset(part) + SlotAt(state.current), EncodeMarks(marks));
  file_.SyncData();
}

void RunSlots::ClearRecord(int part) {
  // Every slot, whichever is current: a clear cut short leaves at most the
  // current record (the older ones were cleared, durable, before it acted).
  for (int slot = 0; slot < kSlots; ++slot)
    file_.Write(RecordOffset(part, slot), std::string(1, '\0'));
  file_.SyncData();
  slots_[part].current = -1;
  if (!own_.empty() && part == own_.front()) recordPending_ = false;
}

std::vector<RunSlots::Other> RunSlots::OtherPayouts() {
  std::vector<Other> others;
  // Read under YULDEN.DTE's lock, as every record is written: the parts as
  // the recovery just read them will do.
  const std::vector<PartImage> parts = RecentParts();
  for (int k = 0; k < static_cast<int>(parts.size()); ++k) {
    const PartImage& image = parts[static_cast<std::size_t>(k)];
    if (image.kind != PartImage::Kind::kRun || !image.recordPending) continue;
    if (std::find(own_.begin(), own_.end(), k) != own_.end()) continue;
    SlotsRead read = DecodeSlots(file_.Read(PartOffset(k) + kSlotsAt, kAllSlots));
    if (read.current.kind != RecordRead::Kind::kRecord) continue;
    const bool held = std::find(gonePending_.begin(), gonePending_.end(), k) != gonePending_.end();
    others.push_back({k, held || Gone(k, image, false), std::move(read.current.record)});
  }
  return others;
}

RunSlots::Report RunSlots::ReadOnlyReport(const std::string& dir) {
  Report report;
  SharedFile file(JournalPath(dir), 0);
  if (!file.OpenToRead()) return report;
  const std::string header = file.Read(0, kJournalHeaderSize);
  if (CheckJournalHeader(header) == HeaderCheck::kForeign) {
    report.faults.push_back(file.Path() + " is not of this program's format");
    return report;
  }
  const int count = PartCount(file.Size());
  const std::string bytes =
      file.Read(kJournalHeaderSize, static_cast<std::size_t>(count * kPartSize));
  const std::vector<PartImage> parts = DecodeParts(bytes);
  const MachineBoot& machine = ThisMachineBoot();
  const RunIdentity self{
      machine.machine, machine.boot, machine.host, machine.process, file.ClaimsReachEveryMachine(),
      machine.started};
  for (int k = 0; k < static_cast<int>(parts.size()); ++k) {
    const PartImage& image = parts[static_cast<std::size_t>(k)];
    if (image.kind == PartImage::Kind::kBad) {
      report.faults.push_back("part " + std::to_string(k) + ": " + image.fault);
      continue;
    }
    if (image.kind != PartImage::Kind::kRun) continue;
    const GoneProof proof = WhatProvesGone(image.run, self, ProcessRunning);
    bool gone = proof != GoneProof::kNothing;
    if (gone) {
      const SharedFile::Claim claim = file.TestClaim(PartOffset(k), kPartSize);
      gone = claim == SharedFile::Claim::kTaken ||
             (claim == SharedFile::Claim::kNoKernelLocks && proof == GoneProof::kPartFree);
    }
    if (gone) {
      for (const std::optional<LockEntry>& entry : image.entries) {
        if (!entry) continue;
        const std::string path = LocatePath(dir + entry->name);
        const std::optional<FileMark> now = MarkOf(path);
        if (now && SameFile(*entry, *now)) report.goneLockFiles.push_back(path);
      }
      // Its claim file, where runs hold their parts by one too.
      if (!self.locksReach) {
        const std::string path = LocatePath(dir + ClaimFileName(k));
        const std::optional<std::string> line =
            ReadFilePart(path, 0, static_cast<std::size_t>(kRunLineSize) + 1);
        const std::optional<RunIdentity> run = line ? DecodeRunLine(*line) : std::nullopt;
        if (run && WhatProvesGone(*run, self, ProcessRunning) == GoneProof::kPartFree)
          report.goneLockFiles.push_back(path);
      }
    }
    if (!image.recordPending) continue;
    const std::size_t at = static_cast<std::size_t>(k * kPartSize + kSlotsAt);
    SlotsRead slots = DecodeSlots(at < bytes.size() ? std::string_view(bytes).substr(at, kAllSlots)
                                                    : std::string_view());
    RecordRead& read = slots.current;
    if (read.kind == RecordRead::Kind::kBad) {
      report.faults.push_back("the pay-out record of part " + std::to_string(k) + ": " +
                              read.fault);
    } else if (read.kind == RecordRead::Kind::kRecord) {
      report.payouts.push_back({std::move(read.record), gone});
    }
  }
  return report;
}

void RunSlots::RemoveClaimFiles(const std::string& dir) {
  const int count = PartCount(FileSize(LocatePath(JournalPath(dir))).value_or(0));
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) names.push_back(ClaimFileName(k));
  // One read of the directory for them all.
  const DirectoryLook look(dir, names);
  for (const std::string& name : names)
    if (const std::optional<std::string> found = look.Spelling(dir + name)) RemoveFile(*found);
}

}  // namespace yulden
