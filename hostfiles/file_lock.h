#pragma once

#include <string>
#include <vector>

#include "platform/case_blind_lookup.h"
#include "platform/signals.h"

namespace yulden {

class FileUser;

// The guarded file's name with its last character replaced by "X".
std::string LockName(const std::string& guardedPath);

// A held lock file. Released by UnlockFile, or when it goes out of scope
// (a run that unwinds leaves no lock behind). A lock that this run holds
// already is taken again without a wait; the file goes with the last
// release.
class FileLock {
 public:
  FileLock(FileUser& user, std::string lockPath, bool takenOver = false);
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  ~FileLock();
  // Deletes the lock file. A lock file that has already vanished (another
  // node released a taken-over lock first) is noted in DEBUG.MUL.
  void Release();
  // Whether the lock was taken over after its waits: its other holder may
  // still be at work.
  bool TakenOver() const { return takenOver_; }

 private:
  FileUser* user_;
  std::string lockPath_;
  bool held_ = true;
  bool takenOver_ = false;
  HangupDeferral deferral_;
};

// Waits (with its messages at row 20, column 50) until no lock is held, or
// takes it over after 30 waits, and creates the lock file. A lock file that
// a run of this program left when it was killed is removed at once.
[[nodiscard]] FileLock LockFile(FileUser& user, const std::string& guardedPath);
void UnlockFile(FileLock& lock);

// The locks of several files, taken in the order given, each as LockFile
// takes it. Those at the head of the list that are in `dir` ("" or ending
// in "/"), not held by this run already and free take one read of the
// directory between them and one sync of the run's entries; from the first
// that is not, each is taken in turn. `look` is that read, which also
// looked for the guarded files: it covers each file whose lock was taken
// with it, and only those.
struct LockedFiles {
  std::vector<FileLock> locks;
  DirectoryLook look;
};
[[nodiscard]] LockedFiles LockFiles(FileUser& user, const std::string& dir,
                                    const std::vector<std::string>& guardedPaths);

}  // namespace yulden
