#include "hostfiles/file_lock.h"

#include <optional>
#include <stdexcept>
#include <utility>

#include "hostfiles/file_presence.h"
#include "hostfiles/file_user.h"
#include "hostfiles/run_files.h"
#include "hostfiles/run_slots.h"
#include "platform/exclusive_create.h"
#include "platform/file_mark.h"
#include "platform/file_replace.h"
#include "platform/path_parts.h"
#include "platform/unnamed_file.h"

namespace yulden {
namespace {

constexpr std::string_view kLockContent = "K\r\n";
constexpr int kMessageRow = 20;
constexpr int kMessageColumn = 50;
constexpr int kWaitTicks = 18;
constexpr int kWaits = 30;
constexpr int kTakeOverTicks = 54;

void ShowAt(FileUser& user, std::string_view text) {
  user.ShowAt(kMessageRow, kMessageColumn, text);
}

// The run's part of YULDEN.DTJ names each lock file before it appears.
MarkNote NoteIn(FileUser& user, const std::string& lockPath) {
  return [&user, lockPath](const FileMark& mark) {
    user.Files().SlotsIn(DirectoryOf(lockPath)).NoteLock(user, lockPath, mark);
  };
}

// Takes the lock when it is free; nothing while another node holds it. The
// lock file has its owner from the moment it exists, so whatever ends the
// run afterwards releases it.
std::optional<FileLock> TryLock(FileUser& user, const std::string& lockPath) {
  // Created first, looked at only when a file of that name is there: a free
  // lock costs one lookup. An empty file is no lock (the test deletes it).
  if (CreateExclusive(lockPath, kLockContent, NoteIn(user, lockPath)) ||
      (!ExistsRemovingEmpty(lockPath) &&
       CreateExclusive(lockPath, kLockContent, NoteIn(user, lockPath))))
    return std::optional<FileLock>(std::in_place, user, lockPath);
  return std::nullopt;
}

// The lock file there now was left by a run of this program that is gone:
// it has been removed, so the lock is free again.
bool LeftByAGoneRun(FileUser& user, const std::string& lockPath) {
  const std::string found = LocatePath(lockPath);
  const std::optional<FileMark> mark = MarkOf(found);
  return mark && user.Files().SlotsIn(DirectoryOf(lockPath)).HolderOf(user, *mark) ==
                     RunSlots::Holder::kGone;
}

// Takes the lock at once when it is free or was left by a run that is gone.
std::optional<FileLock> TryLockOrClearGone(FileUser& user, const std::string& lockPath) {
  if (std::optional<FileLock> lock = TryLock(user, lockPath)) return lock;
  if (LeftByAGoneRun(user, lockPath)) return TryLock(user, lockPath);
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

FileLock::FileLock(FileUser& user, std::string lockPath, bool takenOver)
    : user_(&user), lockPath_(std::move(lockPath)), takenOver_(takenOver) {
  user_->Files().HoldLock(lockPath_);
}

FileLock::FileLock(FileLock&& other) noexcept
    : user_(other.user_),
      lockPath_(std::move(other.lockPath_)),
      held_(other.held_),
      takenOver_(other.takenOver_) {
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
  RunFiles& files = user_->Files();
  if (!files.DropLock(lockPath_)) return;
  bool removed = false;
  try {
    removed = RemoveFile(lockPath_);
  } catch (...) {
    // Left in place: the run's part of YULDEN.DTJ stays to tell the next run
    // that it belongs to a run that is gone.
    files.SlotsIn(DirectoryOf(lockPath_)).NoteLeftBehind();
    throw;
  }
  files.SlotsIn(DirectoryOf(lockPath_)).NoteUnlocked(lockPath_);
  if (!removed) user_->Log("Lock file " + lockPath_ + " was already gone at unlock");
}

namespace {

// Taken over: the file is shared with its other holder from now on.
FileLock TakeOver(FileUser& user, std::string lockPath, const std::string& why) {
  ReplaceFile(lockPath, kLockContent, NoteIn(user, lockPath), NameOutlasts::kBoot);
  user.Log("Took over the lock file " + LocatePath(lockPath) + " " + why);
  return FileLock(user, std::move(lockPath), true);
}

}  // namespace

FileLock LockFile(FileUser& user, const std::string& guardedPath) {
  std::string lockPath = LockName(guardedPath);
  // Held by this run already (a pay-out finished for a run that is gone).
  if (user.Files().HoldsLock(lockPath)) return FileLock(user, std::move(lockPath));
  if (std::optional<FileLock> lock = TryLockOrClearGone(user, lockPath)) return std::move(*lock);
  RunSlots& slots = user.Files().SlotsIn(DirectoryOf(lockPath));
  if (const std::optional<FileMark> mark = MarkOf(LocatePath(lockPath));
      mark && slots.HeldByRunWaitedOut(*mark))
    return TakeOver(user, std::move(lockPath), "its run's other lock was taken over");

  // Every message goes out while nothing is held: a print or a pause that
  // ends the run (the caller gone) leaves no lock file behind.
  user.SetColor(4, 0);
  ShowAt(user, "Waiting for file access... ");
  for (int wait = 0; wait < kWaits; ++wait) {
    user.PauseForLock(kWaitTicks);
    if (ExistsRemovingEmpty(lockPath) && !LeftByAGoneRun(user, lockPath)) continue;
    ShowAt(user, std::string(26, ' '));
    if (std::optional<FileLock> lock = TryLock(user, lockPath)) return std::move(*lock);
    // Another node took it first.
    ShowAt(user, "Waiting for file access... ");
  }
  ShowAt(user, "Denied.... inform your sysop !");
  user.PauseForLock(kTakeOverTicks);
  ShowAt(user, "Locking regardless...carry on ");
  user.PauseForLock(kTakeOverTicks);
  ShowAt(user, std::string(30, ' '));
  if (const std::optional<FileMark> mark = MarkOf(LocatePath(lockPath))) slots.NoteWaitedOut(*mark);
  return TakeOver(user, std::move(lockPath), "after 30 waits");
}

void UnlockFile(FileLock& lock) { lock.Release(); }

LockedFiles LockFiles(FileUser& user, const std::string& dir,
                      const std::vector<std::string>& guardedPaths) {
  // Those at the head of the list in `dir` that this run does not hold
  // already are looked for, lock files and guarded files, in one read.
  std::size_t head = 0;
  std::vector<std::string> names;
  for (; head < guardedPaths.size(); ++head) {
    const std::string& guarded = guardedPaths[head];
    if (DirectoryOf(guarded) != dir || user.Files().HoldsLock(LockName(guarded))) break;
    names.push_back(FileNameOf(LockName(guarded)));
    names.push_back(FileNameOf(guarded));
  }
  LockedFiles held{{}, DirectoryLook(dir, names)};
  // Of those, the ones up to the first whose lock file the directory showed
  // in any spelling are made at once: each written without a name, all
  // named in the run's part with one sync, then each linked in place.
  std::vector<UnnamedFile> made;
  for (std::size_t i = 0; i < head; ++i) {
    const std::string lockPath = LockName(guardedPaths[i]);
    if (held.look.Spelling(lockPath)) break;
    made.emplace_back(lockPath, kLockContent);
    if (!made.back().Made()) {
      made.pop_back();
      break;
    }
  }
  RunSlots& slots = user.Files().SlotsIn(dir);
  std::vector<RunSlots::NewLock> notes;
  notes.reserve(made.size());
  for (UnnamedFile& file : made) notes.push_back({file.Path(), file.Mark()});
  slots.NoteLocks(user, notes);
  std::size_t linked = 0;
  try {
    for (; linked < made.size() && made[linked].Link() == true; ++linked)
      held.locks.emplace_back(user, made[linked].Path());
  } catch (...) {
    for (std::size_t i = linked; i < made.size(); ++i) slots.NoteUnlocked(made[i].Path());
    throw;
  }
  // The first that was not free (held, made meanwhile, or not to be made
  // this way) and every one after it: in turn, with their waits. The look
  // says nothing of their files, which it saw before those waits.
  for (std::size_t i = linked; i < made.size(); ++i) slots.NoteUnlocked(made[i].Path());
  for (std::size_t i = linked; i < guardedPaths.size(); ++i) {
    held.look.Forget(guardedPaths[i]);
    held.locks.push_back(LockFile(user, guardedPaths[i]));
  }
  return held;
}

}  // namespace yulden
