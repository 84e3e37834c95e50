#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yulden {

// YULDEN.DTJ, the program's own file of runs, laid out in one place:
//
//   [0, 64)          the file's header: kJournalMagic and its format version
//   part k           at PartOffset(k), kPartSize bytes each, as many as runs
//                    need (the file grows):
//     [0, 192)       the run's line, "RUN machine boot process started locks
//                    host": started, the process's start in clock ticks
//                    since its boot (0: not known); locks "all" where its
//                    kernel locks reach every machine that opens the file,
//                    else "one"; a first byte 0 marks a free part
//     [192, 1024)    kEntries lock entries of 104 bytes, one line each
//     slot s         at SlotAt(s) in the part, kSlotSize bytes each, two:
//       [0, 64)      a mark per append of the slot's pay-out
//       [64, 7168)   the pay-out's record, with its generation; a first
//                    byte 0: none
//
// A record is never written over in place: a new one goes to the slot that
// is not current and counts once it is durable (the valid record of the
// higher generation is current); the older one is then cleared, so that at
// rest at most one slot holds a record. Marks are single bytes, written in
// place in the current slot.
//
// Every part is claimed with a kernel lock over its bytes by the run that
// writes it (and, where its kernel locks may not reach every machine, by
// its claim file, ClaimFileName); only the run itself writes its part, and only a run that has
// found it gone and holds its claim clears it. Everything read is checked:
// a part or record that fails is set aside, never acted on.
inline constexpr std::string_view kJournalMagic = "YULDEN.DTJ runs and pay-outs, format 4";
inline constexpr long long kJournalHeaderSize = 64;
inline constexpr long long kPartSize = 16384;
// Room for the longest words a run's line can hold (machine and boot 64
// each, 10 and 19 digits) and a host name after them.
inline constexpr long long kRunLineSize = 192;
inline constexpr long long kEntriesAt = 192;
inline constexpr long long kEntrySize = 104;
inline constexpr int kEntries = 8;
inline constexpr long long kSlotsAt = 1024;
inline constexpr int kSlots = 2;
inline constexpr long long kSlotSize = 7168;
inline constexpr std::size_t kMarks = 64;
inline constexpr std::size_t kRecordRoom = static_cast<std::size_t>(kSlotSize) - kMarks;
// Parts enough for any number of runs a machine can hold at once; a file
// claiming more is not read past this.
inline constexpr int kMaxParts = 4096;
// The room taken when the file is made: the header and four parts.
inline constexpr long long kJournalFirstSize = kJournalHeaderSize + 4 * kPartSize;
static_assert(kEntriesAt + kEntries * kEntrySize <= kSlotsAt);

constexpr long long PartOffset(int part) {
  return kJournalHeaderSize + static_cast<long long>(part) * kPartSize;
}
// Where slot `slot` starts in its part; its record follows its marks.
constexpr long long SlotAt(int slot) { return kSlotsAt + static_cast<long long>(slot) * kSlotSize; }
static_assert(SlotAt(kSlots) <= kPartSize);
// The part's bytes that DecodePart reads: up to the last slot's record's
// first byte.
inline constexpr long long kPartHeadSize = SlotAt(kSlots - 1) + static_cast<long long>(kMarks) + 1;

std::string JournalHeader();
enum class HeaderCheck { kOurs, kBlank, kForeign };
// kBlank: a file just made (nothing but zeros); kForeign: anything else
// that is not this format (an older one, damage).
HeaderCheck CheckJournalHeader(std::string_view bytes);

// What tells one run from any other: its machine (/etc/machine-id), its
// boot (the kernel's boot id) and its process; the host name is for the
// sysop's eyes only. `locksReach`: the kernel locks the run takes on the
// file are seen by every machine that opens it (platform/lock_reach), so
// that its part's lock, free, tells any of them that it is gone.
struct RunIdentity {
  std::string machine, boot, host;
  long long process = 0;
  bool locksReach = false;
  // When the process started (clock ticks since its boot; 0: not known), so
  // that another process that took its number since is not taken for it.
  long long started = 0;
  bool operator==(const RunIdentity&) const = default;
};

// A lock file a run made, by its mark: device, inode, the time its bytes
// were written, and its name (one of the program's own lock names).
struct LockEntry {
  unsigned long long device = 0, inode = 0;
  long long writtenNs = 0;
  std::string name;
  bool operator==(const LockEntry&) const = default;
};

// A part as read: free, a run's, or bad (with what was wrong).
struct PartImage {
  enum class Kind { kFree, kRun, kBad } kind = Kind::kFree;
  RunIdentity run;
  std::vector<std::optional<LockEntry>> entries;  // kEntries places
  bool recordPending = false;                     // a slot's record's first byte is not 0
  std::string fault;
};
// `bytes`: the part's first kPartHeadSize bytes (or fewer, at the file's
// end: a part cut short reads as free).
PartImage DecodePart(std::string_view bytes);
std::string EncodeRunLine(const RunIdentity& run);
// A run's line (kRunLineSize bytes) as read; nothing where it is not one.
std::optional<RunIdentity> DecodeRunLine(std::string_view bytes);

// Where a run's kernel locks do not reach every machine, it holds each of
// its parts also by a claim file of the part's own in the program's
// directory, made exclusively (O_EXCL, which an NFS server makes atomic)
// and holding the run's line: "YULDEN.J<part>".
std::string ClaimFileName(int part);
std::string EncodeEntry(const LockEntry& entry);
inline const std::string kBlankEntry = std::string(kEntrySize - 1, ' ') + "\n";

// One append of a pay-out as its record keeps it: the file (by its name in
// the program's directory) as it stood just before the append's write
// (whether it was there, which file it was, how far it reached and its
// status change time, in ns), and the bytes.
struct RecordedAppend {
  std::string name;
  bool existed = false;
  unsigned long long device = 0, inode = 0;
  long long before = 0;
  long long changedNs = 0;
  std::string bytes;
  bool operator==(const RecordedAppend&) const = default;
};

// A visit's pay-out, decided whole before any of it is written: the stamp
// and every append. Once its record is on the disk the day counts as paid;
// whoever finds it later with its run gone finishes it.
struct PayoutRecord {
  int playerNumber = 0;
  std::int32_t day = 0;
  std::vector<RecordedAppend> appends;
  bool operator==(const PayoutRecord&) const = default;
};

// The record's bytes, with its generation (1 to kMaxGeneration) under its
// sum, checked by the sum and field by field on reading.
inline constexpr long long kMaxGeneration = 1LL << 40;
std::string EncodePayoutRecord(const PayoutRecord& record, long long generation);
struct RecordRead {
  enum class Kind { kNone, kRecord, kBad } kind = Kind::kNone;
  PayoutRecord record;
  long long generation = 0;
  std::string fault;
};
RecordRead DecodePayoutRecord(std::string_view bytes);

// A part's slots as read (`bytes` from the first slot on, fewer at the
// file's end): `current` is the valid record of the highest generation,
// in `slot`; `older`, the other slots that hold a valid record, of a lower
// generation (a write of the current one whose clear of the older did not
// follow). A slot that fails its checks beside a valid one is a newer
// write that never became durable, and is passed over; with none valid,
// `current` is the bad one (its fault) and `slot` its slot. Two valid
// records of one generation are never written: they read as bad.
struct SlotsRead {
  RecordRead current;
  int slot = -1;
  std::vector<int> older;
};
SlotsRead DecodeSlots(std::string_view bytes);
// The bytes of slot `slot` within `bytes` read from the first slot on.
std::string_view SlotBytes(std::string_view bytes, int slot);

// What a later run knows of the run that wrote a record: whether that run's
// boot has ended, and the latest write time of its lock files (ns since
// 1970, the file system's clock), the last of them taken just before its
// commit; 0 where its part names none.
struct RecordingRun {
  bool bootEnded = false;
  long long lockedNs = 0;
};

// The state of each append kept in the marks.
enum class AppendMark : char { kNotStarted = '0', kInFlight = 'w', kDone = '1' };
// The marks as read: nothing where any byte is not a mark.
std::optional<std::vector<AppendMark>> DecodeMarks(std::string_view bytes, std::size_t count);
std::string EncodeMarks(const std::vector<AppendMark>& marks);

// The only files a record may append to (the news and the players' mail)
// and the only lock files a part may name (the program's own), without
// regard to letter case; never a name with a '/'.
bool IsAppendName(std::string_view name);
bool IsOwnLockName(std::string_view name);

}  // namespace yulden
