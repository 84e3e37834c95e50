/*
 * Turns runs, lock entries and pay-outs into the fixed-size places of the journal and back,
 * working on bytes in memory alone. The encoders check little, so the decoders carry the rules:
 * form, range and permitted names are tested before a result is given as valid. DecodePart reads
 * the run's line and lock entries and merely notes that a slot is in use. DecodeSlots decodes both
 * slots and picks the current record by its generation.
 */
#include "hostfiles/journal_layout.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "base/text.h"

namespace yulden {
namespace {

// The run line's word for whether the run's kernel locks reach every
// machine.
constexpr std::string_view kLocksReach = "all";
constexpr std::string_view kLocksStay = "one";
constexpr std::string_view kRecordMagic = "YULDEN PAYOUT 4 ";
// These limits are applied on reading; the encoders do not look at them, so a value outside is
// encoded and then refused.
constexpr long long kMaxProcess = 1LL << 31;
constexpr long long kMaxStarted = 1LL << 62;
constexpr long long kMaxFileOffset = 1LL << 40;
constexpr int kMaxPlayer = 32767;
constexpr std::size_t kMaxToken = 64;
// The days the day stamps can hold: 1 January 1753 to 31 December 2078.
constexpr std::int32_t kFirstDay = -53688;
constexpr std::int32_t kLastDay = 65380;

// The cast keeps a byte above 127 from being sign-extended where char is signed, which would give
// another sum. Overflow wraps.
std::uint64_t Sum(std::string_view bytes) {
  std::uint64_t sum = 14695981039346656037ULL;  // FNV-1a
  for (const char c : bytes) sum = (sum ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return sum;
}

std::string SumText(std::string_view bytes) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(Sum(bytes)));
  return text;
}

// Gives exactly `size` bytes, line end included: the 38 characters of kJournalMagic get 25 blanks
// and '\n' to make 64. A longer line is cut without notice.
std::string Padded(std::string line, long long size) {
  if (static_cast<long long>(line.size()) >= size) line.resize(static_cast<std::size_t>(size - 1));
  line.resize(static_cast<std::size_t>(size - 1), ' ');
  return line + '\n';
}

// The whole word must be the number: at "12x" from_chars stops early and `end` falls short. Twenty
// characters hold the largest unsigned 64-bit value, 18446744073709551615.
template <typename T>
bool Number(std::string_view word, T& value) {
  if (word.empty() || word.size() > 20) return false;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc() && end == word.data() + word.size();
}

// `value` may already hold the number when the range check fails, so callers must drop it on
// false.
template <typename T>
bool NumberIn(std::string_view word, T& value, T low, T high) {
  return Number(word, value) && value >= low && value <= high;
}

// A word of the run's line: letters, digits, '-' and '.', 1 to 64 of them.
bool IsToken(std::string_view word) {
  if (word.empty() || word.size() > kMaxToken) return false;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The blank-separated words of a place that holds one line padded with
// blanks and ended by '\n' as its last byte; nothing for anything else.
std::optional<std::vector<std::string_view>> LineWords(std::string_view place) {
  // The empty place is ruled out first: its size() - 1 would wrap to npos and so equal the result
  // of the failed find.
  if (place.empty() || place.find('\n') != place.size() - 1) return std::nullopt;
  std::string_view line = place.substr(0, place.size() - 1);
  const std::size_t last = line.find_last_not_of(' ');
  line = last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    // The last word has no blank after it, so min turns npos into the line's end. In "A  B" the
    // second word would start at index 2, itself a blank, and the line is refused.
    const std::size_t stop = std::min(line.find(' ', at), line.size());
    if (stop == at) return std::nullopt;  // one blank between words
    words.push_back(line.substr(at, stop - at));
    at = stop + 1;
  }
  return words;
}

// Reads the record's fields, words separated by one blank or a line end.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  // The separator must be there and is consumed with the word. Two in a row give an empty word,
  // which In refuses as no number.
  std::optional<std::string_view> Word() {
    const std::size_t end = bytes_.find_first_of(" \n", at_);
    if (end == std::string_view::npos || end - at_ > kMaxToken) return std::nullopt;
    const std::string_view word = bytes_.substr(at_, end - at_);
    at_ = end + 1;
    return word;
  }
  bool Expect(std::string_view expected) {
    const auto word = Word();
    return word && *word == expected;
  }
  template <typename T>
  bool In(T& value, T low, T high) {
    const auto word = Word();
    return word && NumberIn(*word, value, low, high);
  }
  // Takes `count` bytes as they are, blanks and line ends included, and then needs a '\n'. at_
  // never passes the size, so the subtraction cannot wrap.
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

std::string JournalHeader() { return Padded(std::string(kJournalMagic), kJournalHeaderSize); }

HeaderCheck CheckJournalHeader(std::string_view bytes) {
  if (bytes == JournalHeader()) return HeaderCheck::kOurs;
  if (bytes.find_first_not_of('\0') == std::string_view::npos) return HeaderCheck::kBlank;
  return HeaderCheck::kForeign;
}

bool IsAppendName(std::string_view name) {
  const std::string upper = UpperAscii(std::string(name));
  if (upper == "LOGNOW.TXT") return true;
  // "Mail12.DAT" has 10 characters, so substr(4, 2) gives "12". "MAIL.DAT" has 8 and no number,
  // and fails. A path cannot pass, since digits alone may stand there.
  return upper.starts_with("MAIL") && upper.ends_with(".DAT") && upper.size() > 8 &&
         IsDigits(std::string_view(upper).substr(4, upper.size() - 8));
}

bool IsOwnLockName(std::string_view name) {
  const std::string upper = UpperAscii(std::string(name));
  if (upper == "YULDEN.DTX" || upper == "LOGNOW.TXX" || upper == "PLAYER.DAX" ||
      upper == "3RDPARTY.DAX")
    return true;
  return upper.starts_with("MAIL") && upper.ends_with(".DAX") && upper.size() > 8 &&
         IsDigits(std::string_view(upper).substr(4, upper.size() - 8));
}

std::string EncodeRunLine(const RunIdentity& run) {
  const std::string head = "RUN " + run.machine + " " + run.boot + " " +
                           std::to_string(run.process) + " " + std::to_string(run.started) + " " +
                           std::string(run.locksReach ? kLocksReach : kLocksStay) + " ";
  // The host name, last, is cut to the room left: it is for the eyes only.
  const std::size_t line = static_cast<std::size_t>(kRunLineSize - 1);
  // With the longest words DecodeRunLine takes, the head is 169 characters, which leaves 22 of 191
  // for the host. The 1 keeps the subtraction from wrapping when the head fills the line; Padded
  // then does the cutting.
  const std::size_t room = head.size() < line ? line - head.size() : 1;
  return Padded(head + run.host.substr(0, room), kRunLineSize);
}

// The name is not checked here but in DecodePart. Numbers of 20, 20 and 19 digits make 64
// characters with the "L" and the blanks, leaving 39 of 103 for the name.
std::string EncodeEntry(const LockEntry& entry) {
  return Padded("L " + std::to_string(entry.device) + " " + std::to_string(entry.inode) + " " +
                    std::to_string(entry.writtenNs) + " " + entry.name,
                kEntrySize);
}

std::optional<RunIdentity> DecodeRunLine(std::string_view bytes) {
  if (bytes.size() != static_cast<std::size_t>(kRunLineSize)) return std::nullopt;
  const auto head = LineWords(bytes);
  RunIdentity run;
  if (!head || head->size() != 7 || (*head)[0] != "RUN" || !IsToken((*head)[1]) ||
      !IsToken((*head)[2]) || !NumberIn((*head)[3], run.process, 1LL, kMaxProcess) ||
      !NumberIn((*head)[4], run.started, 0LL, kMaxStarted) ||
      ((*head)[5] != kLocksReach && (*head)[5] != kLocksStay) || !IsToken((*head)[6]))
    return std::nullopt;
  run.machine = std::string((*head)[1]);
  run.boot = std::string((*head)[2]);
  run.locksReach = (*head)[5] == kLocksReach;
  run.host = std::string((*head)[6]);
  return run;
}

std::string ClaimFileName(int part) { return "YULDEN.J" + std::to_string(part); }

// The first byte alone decides that a part is free, before its length is looked at. A bad image
// may still hold the run and entries read before the fault, so `kind` comes first.
PartImage DecodePart(std::string_view bytes) {
  PartImage part;
  if (bytes.empty() || bytes[0] == '\0') return part;
  part.kind = PartImage::Kind::kBad;
  if (bytes.size() < static_cast<std::size_t>(kSlotsAt)) {
    part.fault = "the part is cut short by the file's end";
    return part;
  }
  std::optional<RunIdentity> run = DecodeRunLine(bytes.substr(0, kRunLineSize));
  if (!run) {
    part.fault = "the run's line is not one of this program's";
    return part;
  }
  part.run = std::move(*run);
  for (int i = 0; i < kEntries; ++i) {
    const std::string_view place =
        bytes.substr(static_cast<std::size_t>(kEntriesAt + i * kEntrySize), kEntrySize);
    // An unused place still gets an empty entry, so that entries[i] stays place i. Zero bytes are
    // not the blank line and make the part bad.
    if (place == kBlankEntry) {
      part.entries.emplace_back();
      continue;
    }
    const auto w = LineWords(place);
    LockEntry entry;
    if (!w || w->size() != 5 || (*w)[0] != "L" || !Number((*w)[1], entry.device) ||
        !Number((*w)[2], entry.inode) ||
        !NumberIn((*w)[3], entry.writtenNs, 0LL, std::numeric_limits<long long>::max()) ||
        !IsOwnLockName((*w)[4])) {
      part.fault = "lock entry " + std::to_string(i) + " names no lock file of this program";
      return part;
    }
    entry.name = std::string((*w)[4]);
    part.entries.push_back(std::move(entry));
  }
  for (int s = 0; s < kSlots; ++s) {
    // The record's first byte, at 1088 or 8256 in the part. Pending does not mean valid: that
    // takes DecodeSlots, which checks the record itself.
    const std::size_t at = static_cast<std::size_t>(SlotAt(s)) + kMarks;
    if (bytes.size() > at && bytes[at] != '\0') part.recordPending = true;
  }
  part.kind = PartImage::Kind::kRun;
  return part;
}

// The body is built first because the head carries its length and sum. DecodePayoutRecord expects
// these words in this order, so the two must change together. The length is not limited here: the
// caller must see that the record fits kRecordRoom.
std::string EncodePayoutRecord(const PayoutRecord& record, long long generation) {
  std::string body = "generation " + std::to_string(generation) + " player " +
                     std::to_string(record.playerNumber) + " day " + std::to_string(record.day) +
                     " appends " + std::to_string(record.appends.size()) + "\n";
  for (const RecordedAppend& a : record.appends) {
    body += "append " + std::to_string(a.existed ? 1 : 0) + " " + std::to_string(a.device) + " " +
            std::to_string(a.inode) + " " + std::to_string(a.before) + " " +
            std::to_string(a.changedNs) + " " + std::to_string(a.bytes.size()) + " " + a.name +
            "\n";
    body += a.bytes;
    body += "\n";
  }
  return std::string(kRecordMagic) + std::to_string(body.size()) + " " + SumText(body) + "\n" +
         body;
}

// Checks go from the outside in, and the body is parsed once its sum matches. A matching sum does
// not vouch for the values, so the fields are still checked one by one.
RecordRead DecodePayoutRecord(std::string_view bytes) {
  RecordRead read;
  if (bytes.empty() || bytes[0] == '\0') return read;
  read.kind = RecordRead::Kind::kBad;
  auto bad = [&](std::string fault) {
    read.fault = std::move(fault);
    return read;
  };
  if (!bytes.starts_with(kRecordMagic)) return bad("the record is not of this format");
  const std::size_t bodyAt = bytes.find('\n');
  // A missing line end is npos and fails here too. The head of a record that fits its slot has at
  // most 37 characters: 16, 4 digits, a blank and 16.
  if (bodyAt > 64) return bad("the record's head is cut short");
  // The line end stays in the view, since Word needs a separator after the sum.
  Fields head(bytes.substr(kRecordMagic.size(), bodyAt + 1 - kRecordMagic.size()));
  std::size_t length = 0;
  const auto lengthOk = head.In(length, std::size_t{0}, kRecordRoom);
  const auto sum = head.Word();
  if (!lengthOk || !sum || !head.AtEnd()) return bad("the record's head is damaged");
  if (bytes.size() - bodyAt - 1 < length) return bad("the record is cut short");
  const std::string_view body = bytes.substr(bodyAt + 1, length);
  if (*sum != SumText(body)) return bad("the record's sum does not match its bytes");

  Fields in(body);
  PayoutRecord& record = read.record;
  std::size_t count = 0;
  if (!in.Expect("generation") || !in.In(read.generation, 1LL, kMaxGeneration))
    return bad("the record's generation is out of range");
  if (!in.Expect("player") || !in.In(record.playerNumber, 0, kMaxPlayer) || !in.Expect("day") ||
      !in.In(record.day, kFirstDay, kLastDay) || !in.Expect("appends") ||
      !in.In(count, std::size_t{0}, kMarks))
    return bad("the record's player, day or count is out of range");
  for (std::size_t i = 0; i < count; ++i) {
    RecordedAppend a;
    int existed = 0;
    std::size_t size = 0;
    std::optional<std::string_view> name;
    if (!in.Expect("append") || !in.In(existed, 0, 1) || !in.In(a.device, 0ULL, ~0ULL) ||
        !in.In(a.inode, 0ULL, ~0ULL) || !in.In(a.before, 0LL, kMaxFileOffset) ||
        !in.In(a.changedNs, 0LL, std::numeric_limits<long long>::max()) ||
        !in.In(size, std::size_t{1}, kRecordRoom) || !(name = in.Word()) ||
        !in.Bytes(size, a.bytes))
      return bad("append " + std::to_string(i) + " of the record is damaged");
    if (!IsAppendName(*name))
      return bad("append " + std::to_string(i) + " names a file this program never appends to");
    a.name = std::string(*name);
    a.existed = existed != 0;
    record.appends.push_back(std::move(a));
  }
  if (!in.AtEnd()) return bad("the record has bytes after its last append");
  read.kind = RecordRead::Kind::kRecord;
  return read;
}

// Offsets count from the first slot, not from the part, so slot 1 starts at 7168 here.
std::string_view SlotBytes(std::string_view bytes, int slot) {
  const std::size_t at = static_cast<std::size_t>(SlotAt(slot) - kSlotsAt);
  if (at >= bytes.size()) return {};
  return bytes.substr(at, static_cast<std::size_t>(kSlotSize));
}

SlotsRead DecodeSlots(std::string_view bytes) {
  SlotsRead read;
  std::vector<RecordRead> slots;
  for (int s = 0; s < kSlots; ++s) {
    const std::string_view slot = SlotBytes(bytes, s);
    slots.push_back(DecodePayoutRecord(slot.size() > kMarks ? slot.substr(kMarks) : ""));
  }
  for (int s = 0; s < kSlots; ++s) {
    const RecordRead& one = slots[static_cast<std::size_t>(s)];
    // With generations 4 and 5 in slots 0 and 1, slot 1 becomes current and 0 goes to `older`
    // below. Equal generations keep the first slot, and the next loop finds the other.
    if (one.kind == RecordRead::Kind::kRecord && (read.current.kind != RecordRead::Kind::kRecord ||
                                                  one.generation > read.current.generation)) {
      read.current = one;
      read.slot = s;
    }
  }
  if (read.current.kind == RecordRead::Kind::kRecord) {
    for (int s = 0; s < kSlots; ++s) {
      const RecordRead& one = slots[static_cast<std::size_t>(s)];
      if (s == read.slot || one.kind != RecordRead::Kind::kRecord) continue;
      // Nothing tells which of the two counts, so neither is given out and `older` is left empty.
      if (one.generation == read.current.generation) {
        read.current = {RecordRead::Kind::kBad,
                        {},
                        0,
                        "two slots hold a record of generation " + std::to_string(one.generation)};
        read.older.clear();
        return read;
      }
      read.older.push_back(s);
    }
    return read;
  }
  // Without a valid record the first bad slot is reported; with both empty the result stays kNone
  // and slot -1.
  for (int s = 0; s < kSlots; ++s) {
    if (slots[static_cast<std::size_t>(s)].kind != RecordRead::Kind::kBad) continue;
    read.current = slots[static_cast<std::size_t>(s)];
    read.slot = s;
    break;
  }
  return read;
}

std::optional<std::vector<AppendMark>> DecodeMarks(std::string_view bytes, std::size_t count) {
  if (bytes.size() < count) return std::nullopt;
  std::vector<AppendMark> marks;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c != '0' && c != 'w' && c != '1') return std::nullopt;
    marks.push_back(static_cast<AppendMark>(c));
  }
  return marks;
}

// The result has kMarks bytes whatever the input: places without an append read as not started,
// marks past the 64th are dropped.
std::string EncodeMarks(const std::vector<AppendMark>& marks) {
  std::string bytes(kMarks, '0');
  for (std::size_t i = 0; i < marks.size() && i < kMarks; ++i)
    bytes[i] = static_cast<char>(marks[i]);
  return bytes;
}

}  // namespace yulden
