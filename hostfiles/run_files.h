#pragma once

#include <map>
#include <memory>
#include <string>

#include "hostfiles/run_slots.h"

namespace yulden {

// What one run holds of the LORD directories' files, for its whole life:
// the lock files it holds, each with how many times (a lock it holds
// already is taken again without a wait), and its parts of YULDEN.DTJ, one
// RunSlots per directory. The run makes one and reaches it through its
// FileUser; when it goes, its RunSlots go with it, each freeing the run's
// parts as RunSlots's destructor says.
class RunFiles {
 public:
  RunFiles() = default;
  RunFiles(const RunFiles&) = delete;
  RunFiles& operator=(const RunFiles&) = delete;

  // The run's one RunSlots of `dir` ("" or ending in "/"), made at the
  // first need.
  RunSlots& SlotsIn(const std::string& dir);

  // Whether the run holds the lock file `lockPath` (in any spelling).
  bool HoldsLock(const std::string& lockPath) const;
  // The run holds it once more.
  void HoldLock(const std::string& lockPath);
  // The run holds it once less; whether that was its last hold (the file
  // is then the run's to delete).
  bool DropLock(const std::string& lockPath);

 private:
  std::map<std::string, int> heldLocks_;  // by name in upper case
  std::map<std::string, std::unique_ptr<RunSlots>> slots_;
};

}  // namespace yulden
