#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/file_change_stop.h"
#include "tests/support/lord_dir.h"

namespace yulden::e2e {

// The file changes of one whole closing unit of Ann's first visit (see
// AnnAndBobDay), as FileChangeStop counts them, and where in them the
// pay-out's commit is: the last sync of the program's journal before the
// first write to a file the pay-out appends to (the syncs before it are
// those of its lock entries).
struct UnitTrace {
  std::vector<FileChangeStop::Call> calls;
  int commit = 0;  // its number among the calls, from 1
  std::string describe;
  std::string fault;  // when the visit or the trace went wrong
};
// `prepare` is called on the directory once it is filled, before the visit.
UnitTrace TraceClosingUnit(int seed, char present,
                           const std::function<void(const LordDir&)>& prepare = {});
// The commit's number among `calls`; 0 when there is none.
int CommitOf(const std::vector<FileChangeStop::Call>& calls);

}  // namespace yulden::e2e
