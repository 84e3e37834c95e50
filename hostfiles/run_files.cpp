/*
 * Keeps a run's lock counts and RunSlots in two maps. Lock paths are upper-cased first, so all
 * spellings share one count; directories are keyed exactly as given.
 */
#include "hostfiles/run_files.h"

#include "base/text.h"

namespace yulden {

RunSlots& RunFiles::SlotsIn(const std::string& dir) {
  std::unique_ptr<RunSlots>& slots = slots_[dir];
  if (!slots) slots = std::make_unique<RunSlots>(dir);
  return *slots;
}

bool RunFiles::HoldsLock(const std::string& lockPath) const {
  return heldLocks_.contains(UpperAscii(lockPath));
}

void RunFiles::HoldLock(const std::string& lockPath) { ++heldLocks_[UpperAscii(lockPath)]; }

bool RunFiles::DropLock(const std::string& lockPath) {
  auto held = heldLocks_.find(UpperAscii(lockPath));
  if (held == heldLocks_.end()) return true;
  // After two holds the first drop leaves 1 and returns false; the second reaches 0 and must erase
  // the entry, because HoldsLock tests only for the key.
  if (--held->second > 0) return false;
  heldLocks_.erase(held);
  return true;
}

}  // namespace yulden
