// Any bytes as the marks (the first 64) and the pay-out record of a slot of
// YULDEN.DTJ, and as a part's two slots:
// a record read back names only the files the program appends to, every
// length within its room, and writes back to the same bytes' meaning; of
// the slots, the current one is the valid one of the highest generation.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hostfiles/journal_layout.h"

namespace {

void CheckSlots(std::string_view all) {
  using namespace yulden;
  const SlotsRead slots = DecodeSlots(all);
  const RecordRead& current = slots.current;
  if (current.kind == RecordRead::Kind::kNone) {
    if (slots.slot != -1 || !slots.older.empty()) std::abort();
    return;
  }
  if (slots.slot < 0 || slots.slot >= kSlots) std::abort();
  if (current.kind == RecordRead::Kind::kBad) {
    if (current.fault.empty() || !slots.older.empty()) std::abort();
    return;
  }
  for (int s = 0; s < kSlots; ++s) {
    const std::string_view bytes = SlotBytes(all, s);
    const RecordRead one = DecodePayoutRecord(bytes.size() > kMarks ? bytes.substr(kMarks) : "");
    if (one.kind != RecordRead::Kind::kRecord) continue;
    const bool older = std::find(slots.older.begin(), slots.older.end(), s) != slots.older.end();
    if (s != slots.slot && (!older || one.generation >= current.generation)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace yulden;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  CheckSlots(all);
  const std::string_view markBytes = all.substr(0, std::min(all.size(), kMarks));
  const RecordRead read = DecodePayoutRecord(all.substr(markBytes.size()));
  if (read.kind == RecordRead::Kind::kBad && read.fault.empty()) std::abort();
  if (read.kind != RecordRead::Kind::kRecord) return 0;
  const PayoutRecord& record = read.record;
  if (record.playerNumber < 0 || record.appends.size() > kMarks) std::abort();
  for (const RecordedAppend& a : record.appends) {
    if (!IsAppendName(a.name) || a.name.find('/') != std::string::npos) std::abort();
    if (a.before < 0 || a.changedNs < 0 || a.bytes.empty() || a.bytes.size() > kRecordRoom)
      std::abort();
  }
  const RecordRead again = DecodePayoutRecord(EncodePayoutRecord(record, read.generation));
  if (again.kind != RecordRead::Kind::kRecord || !(again.record == record) ||
      again.generation != read.generation)
    std::abort();
  // The marks before it: each one of three states, or none at all.
  if (const auto marks = DecodeMarks(markBytes, record.appends.size())) {
    if (EncodeMarks(*marks).substr(0, marks->size()) != markBytes.substr(0, marks->size()))
      std::abort();
  }
  return 0;
}
