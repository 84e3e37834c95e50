// Any bytes as a run's part of YULDEN.DTJ, and as its header: a part read
// back names only the program's own lock files, never a '/', and writes
// back to what it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hostfiles/journal_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace yulden;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)CheckJournalHeader(bytes.substr(0, static_cast<std::size_t>(kJournalHeaderSize)));
  const PartImage part = DecodePart(bytes);
  if (part.kind == PartImage::Kind::kBad && part.fault.empty()) std::abort();
  if (part.kind != PartImage::Kind::kRun) return 0;
  if (part.entries.size() != static_cast<std::size_t>(kEntries) || part.run.process <= 0)
    std::abort();
  std::string again = EncodeRunLine(part.run);
  for (const auto& entry : part.entries) {
    if (entry && (!IsOwnLockName(entry->name) || entry->name.find('/') != std::string::npos))
      std::abort();
    again += entry ? EncodeEntry(*entry) : kBlankEntry;
  }
  again.resize(static_cast<std::size_t>(kPartHeadSize), '\0');
  const PartImage reread = DecodePart(again);
  if (reread.kind != PartImage::Kind::kRun || !(reread.run == part.run) ||
      reread.entries != part.entries || reread.recordPending)
    std::abort();
  return 0;
}
