#include "hostfiles/run_slots.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

#include "hostfiles/file_user.h"
#include "platform/machine.h"

namespace yulden {
namespace {

// YULDEN.DTJ: one part per run, a line naming the run's machine and then
// lock entries at fixed places, each a line of its own; after the parts the
// pending pay-out (RunSlots::kRecordAt on, written under YULDEN.DTE's lock).
constexpr long long kSlotsStart = 0;
constexpr long long kSlotSize = 768;
constexpr int kMaxSlots = 24;
constexpr long long kHeaderSize = 128;
constexpr long long kEntrySize = 104;
constexpr int kEntries = 6;
static_assert(kSlotsStart + kMaxSlots * kSlotSize <= RunSlots::kRecordAt);
static_assert(kHeaderSize + kEntries * kEntrySize <= kSlotSize);

long long SlotOffset(int slot) { return kSlotsStart + slot * kSlotSize; }

std::string Padded(std::string line, long long size) {
  if (static_cast<long long>(line.size()) >= size) line.resize(static_cast<std::size_t>(size - 1));
  line += '\n';
  line.resize(static_cast<std::size_t>(size), ' ');
  return line;
}

// The blank-separated words of one line (up to its line end).
std::vector<std::string> Words(std::string_view line) {
  line = line.substr(0, line.find('\n'));
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = std::min(line.find(' ', at), line.size());
    if (end > at) words.emplace_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

template <typename T>
bool Number(const std::string& word, T& value) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size();
}

}  // namespace

RunSlots& RunSlots::In(const std::string& dir) {
  static std::map<std::string, std::unique_ptr<RunSlots>> all;
  std::unique_ptr<RunSlots>& slots = all[dir];
  if (!slots) slots = std::make_unique<RunSlots>(dir);
  return *slots;
}

RunSlots::RunSlots(std::string dir)
    : dir_(std::move(dir)), journal_(JournalPath(dir_), kRecordAt + kRecordRoom) {}

RunSlots::~RunSlots() {
  if (own_ < 0 || leftBehind_) return;
  try {
    journal_.Write(SlotOffset(own_), std::string(1, '\0'));
  } catch (...) {
    // Left as it is, the part reads as a run that is gone: the next run
    // finds nothing of it to clear.
  }
}

std::vector<RunSlots::Slot> RunSlots::ReadSlots() {
  const std::string bytes = journal_.Read(kSlotsStart, kMaxSlots * kSlotSize);
  std::vector<Slot> slots(kMaxSlots);
  for (int k = 0; k < kMaxSlots; ++k) {
    const long long at = k * kSlotSize;
    if (at + kSlotSize > static_cast<long long>(bytes.size())) break;
    std::string_view part(bytes.data() + at, kSlotSize);
    if (!part.starts_with("RUN ")) continue;
    Slot& slot = slots[k];
    slot.used = true;
    const std::vector<std::string> header = Words(part.substr(0, kHeaderSize));
    if (header.size() > 1) slot.host = header[1];
    for (int i = 0; i < kEntries; ++i) {
      const std::vector<std::string> w = Words(part.substr(kHeaderSize + i * kEntrySize, kEntrySize));
      Entry entry;
      if (w.size() == 5 && w[0] == "L" && Number(w[1], entry.mark.device) &&
          Number(w[2], entry.mark.inode) && Number(w[3], entry.mark.writtenNs)) {
        entry.name = w[4];
        slot.entries.push_back(entry);
      }
    }
  }
  return slots;
}

int RunSlots::OwnSlot() {
  if (own_ != -2) return own_;
  own_ = -1;
  seen_ = ReadSlots();
  const std::vector<Slot>& slots = seen_;
  for (int k = 0; k < kMaxSlots; ++k) {
    // A part still in use, or left by a run that is gone, is cleared first
    // by ClearGoneRuns; a free one is claimed.
    if (slots[k].used) continue;
    const SharedFile::Claim claim = journal_.TryClaim(SlotOffset(k), kSlotSize);
    if (claim == SharedFile::Claim::kNoKernelLocks) {
      noKernelLocks_ = true;
      return own_;
    }
    if (claim == SharedFile::Claim::kBusy) continue;
    const MachineBoot& machine = ThisMachineBoot();
    journal_.Write(SlotOffset(k), Padded("RUN " + machine.host + " " + machine.boot + " " +
                                             std::to_string(machine.process),
                                         kHeaderSize));
    own_ = k;
    return own_;
  }
  return own_;
}

void RunSlots::NoteLock(const std::string& lockPath, const FileMark& mark) {
  if (OwnSlot() < 0) return;
  // At most a few locks are held at once, always the latest ones made, so
  // the oldest place is free again.
  const int index = nextEntry_++ % kEntries;
  const std::string line = "L " + std::to_string(mark.device) + " " + std::to_string(mark.inode) + " " +
                           std::to_string(mark.writtenNs) + " " + FileNameOf(lockPath);
  journal_.Write(SlotOffset(own_) + kHeaderSize + index * kEntrySize, Padded(line, kEntrySize));
}

bool RunSlots::ClaimIfGone(int slot, const Slot& seen) {
  if (slot == own_ || noKernelLocks_) return false;
  switch (journal_.TryClaim(SlotOffset(slot), kSlotSize)) {
    case SharedFile::Claim::kBusy:
      return false;
    case SharedFile::Claim::kNoKernelLocks:
      noKernelLocks_ = true;
      return false;
    case SharedFile::Claim::kTaken:
      break;
  }
  // Nobody holds the part. On this machine that means its run is gone; a run
  // on another machine may hold it where this one cannot see (a network file
  // system that keeps kernel locks to each machine).
  if (seen.host == ThisMachineBoot().host) return true;
  journal_.Unclaim(SlotOffset(slot), kSlotSize);
  return false;
}

RunSlots::Holder RunSlots::HolderOf(FileUser& user, const FileMark& mark) {
  const std::vector<Slot> slots = ReadSlots();
  for (int k = 0; k < kMaxSlots; ++k) {
    if (!slots[k].used) continue;
    for (const Entry& entry : slots[k].entries) {
      if (!(entry.mark == mark)) continue;
      if (k == own_) {
        // This run's own, which it failed to delete when it let it go.
        const std::string path = LocatePath(dir_ + entry.name);
        if (RemoveFile(path))
          user.Log("Removed the lock file " + path + " that this run could not delete before");
        return Holder::kGone;
      }
      if (!ClaimIfGone(k, slots[k])) return Holder::kLiving;
      Clear(user, k, slots[k]);
      return Holder::kGone;
    }
  }
  return Holder::kUnknown;
}

bool RunSlots::SlotGone(int slot) {
  if (slot < 0 || slot >= kMaxSlots) return false;
  // This run's own part, taken over from a run that ended with a record
  // still pending: that run cleared its part, so it has ended.
  if (slot == own_) return true;
  const std::vector<Slot> slots = ReadSlots();
  if (!slots[slot].used) return true;  // the run cleared its part: it has ended
  return ClaimIfGone(slot, slots[slot]);
}

void RunSlots::Clear(FileUser& user, int slot, const Slot& seen) {
  for (const Entry& entry : seen.entries) {
    const std::string path = LocatePath(dir_ + entry.name);
    const std::optional<FileMark> now = MarkOf(path);
    if (!now || !(*now == entry.mark)) continue;
    if (RemoveFile(path))
      user.Log("Removed the lock file " + path + " left by a run that is gone");
  }
  journal_.Write(SlotOffset(slot), std::string(1, '\0'));
  journal_.Unclaim(SlotOffset(slot), kSlotSize);
}

void RunSlots::ClearGoneRuns(FileUser& user) {
  const bool claimed = own_ != -2;
  OwnSlot();
  // What the claim just read is what there is, but for this run's own part.
  const std::vector<Slot> slots = claimed || seen_.empty() ? ReadSlots() : seen_;
  for (int k = 0; k < kMaxSlots; ++k) {
    if (slots[k].used && k != own_ && ClaimIfGone(k, slots[k])) Clear(user, k, slots[k]);
  }
}

}  // namespace yulden
