// Any bytes as the marks (the first 64) and the pay-out record of a part
// of YULDEN.DTJ:
// a record read back names only the files the program appends to, every
// length within its room, and writes back to the same bytes' meaning.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hostfiles/journal_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace yulden;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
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
  const RecordRead again = DecodePayoutRecord(EncodePayoutRecord(record));
  if (again.kind != RecordRead::Kind::kRecord || !(again.record == record)) std::abort();
  // The marks before it: each one of three states, or none at all.
  if (const auto marks = DecodeMarks(markBytes, record.appends.size())) {
    if (EncodeMarks(*marks).substr(0, marks->size()) != markBytes.substr(0, marks->size()))
      std::abort();
  }
  return 0;
}
