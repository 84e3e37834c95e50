#pragma once

#include <string>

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

}  // namespace yulden
