/*
 * Opens directories and syncs them, so that names made or removed in them outlast a crash.
 * SyncDirectoryOf does the whole job for one path; a caller that already holds the directory open
 * can use SyncDirectoryFd on it.
 */
#include "platform/directory_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_fault.h"
#include "platform/path_parts.h"
#include "platform/scoped_fd.h"

namespace yulden {

int OpenDirectory(const std::string& dir) {
  return ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int OpenDirectoryOf(const std::string& path) { return OpenDirectory(DirectoryOf(path)); }

void SyncDirectoryFd(int fd, const std::string& path) {
  // EINVAL and EROFS mean that the file system cannot sync a directory, which is let pass.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
    ThrowFileFault("cannot sync the directory of", path, errno);
}

void SyncDirectoryOf(const std::string& path) {
  const int dirFd = OpenDirectoryOf(path);
  if (dirFd < 0) ThrowFileFault("cannot open the directory of", path, errno);
  // Owns the descriptor before the sync, which may throw.
  ScopedFd dir(dirFd);
  SyncDirectoryFd(dir.get(), path);
}

}  // namespace yulden
