#pragma once

#include <map>
#include <string>

#include "tests/support/event_caller.h"

namespace yulden::e2e {

// A caller's VisitRecord as text, for a caller that runs in another process
// or on another machine (the NFS lab's clients) and hands its record to the
// test through a file: one "key value" line per field, the value with its
// backslashes, line ends and carriage returns escaped. `extra` fields (the
// caller's own measures) come after the record's and are read back apart.
std::string VisitRecordText(const VisitRecord& record,
                            const std::map<std::string, std::string>& extra = {});
// The record that VisitRecordText wrote; fields it does not name keep their
// defaults, and every other key goes to `extra` when given.
VisitRecord VisitRecordFromText(const std::string& text,
                                std::map<std::string, std::string>* extra = nullptr);

}  // namespace yulden::e2e
