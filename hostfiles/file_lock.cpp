#include "hostfiles/file_lock.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "door/door.h"
#include "hostfiles/lord_dir.h"

namespace yulden {
namespace {

constexpr std::string_view kLockContent = "K\r\n";
constexpr int kMessageRow = 20;
constexpr int kMessageColumn = 50;
constexpr int kWaitTicks = 18;
constexpr int kWaits = 30;
constexpr int kTakeOverTicks = 54;

void ShowAt(Door& door, std::string_view text) {
  door.MoveCursor(kMessageRow, kMessageColumn);
  door.PrintText(text);
}

// Takes the lock when it is free; nothing while another node holds it. The
// lock file has its owner from the moment it exists, so whatever ends the
// run afterwards releases it.
std::optional<FileLock> TryLock(Door& door, const std::string& lockPath) {
  // Created first, looked at only when a file of that name is there: a free
  // lock costs one lookup. An empty file is no lock (the test deletes it).
  if (CreateExclusive(lockPath, kLockContent) ||
      (!ExistsRemovingEmpty(lockPath) && CreateExclusive(lockPath, kLockContent)))
    return std::optional<FileLock>(std::in_place, door, lockPath);
  return std::nullopt;
}

}  // namespace

std::string LockName(const std::string& guardedPath) {
  if (guardedPath.empty() || guardedPath.back() == '/')
    throw std::runtime_error("no file name to lock in \"" + guardedPath + "\"");
  std::string name = guardedPath;
  name.back() = 'X';
  return name;
}

FileLock::FileLock(Door& door, std::string lockPath)
    : door_(&door), lockPath_(std::move(lockPath)) {}

FileLock::FileLock(FileLock&& other) noexcept
    : door_(other.door_), lockPath_(std::move(other.lockPath_)), held_(other.held_) {
  other.held_ = false;
}

FileLock::~FileLock() {
  try {
    Release();
  } catch (...) {
    // Unwinding from a fault already on its way to the error trap; a lock
    // that cannot be deleted is taken over by the next node after its waits.
  }
}

void FileLock::Release() {
  if (!held_) return;
  held_ = false;
  if (!RemoveFile(lockPath_))
    door_->AppendDiagnostic("Lock file " + lockPath_ + " was already gone at unlock");
}

FileLock LockFile(Door& door, const std::string& guardedPath) {
  std::string lockPath = LockName(guardedPath);
  if (std::optional<FileLock> lock = TryLock(door, lockPath)) return std::move(*lock);

  // Every message goes out while nothing is held: a print or a pause that
  // ends the run (the caller gone) leaves no lock file behind.
  door.SetColor(4, 0);
  ShowAt(door, "Waiting for file access... ");
  for (int wait = 0; wait < kWaits; ++wait) {
    door.LockPause(kWaitTicks);
    if (ExistsRemovingEmpty(lockPath)) continue;
    ShowAt(door, std::string(26, ' '));
    if (std::optional<FileLock> lock = TryLock(door, lockPath)) return std::move(*lock);
    // Another node took it first.
    ShowAt(door, "Waiting for file access... ");
  }
  ShowAt(door, "Denied.... inform your sysop !");
  door.LockPause(kTakeOverTicks);
  ShowAt(door, "Locking regardless...carry on ");
  door.LockPause(kTakeOverTicks);
  ShowAt(door, std::string(30, ' '));
  // Taken over: the file is shared with its other holder from now on.
  ReplaceFile(lockPath, kLockContent);
  return FileLock(door, std::move(lockPath));
}

void UnlockFile(FileLock& lock) { lock.Release(); }

}  // namespace yulden
