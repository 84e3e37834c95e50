/*
 * Writes a file that has no name yet and gives it one later. The constructor fills it and keeps
 * the descriptor in fd_, which Mark and Link then work on; Link gives the descriptor up once the
 * name exists.
 */
#include "platform/unnamed_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/fd_io.h"
#include "platform/file_fault.h"
#include "platform/path_parts.h"
#include "platform/scoped_fd.h"

namespace yulden {
namespace {

// A file without a name in `dir`, for writing; -1 where the file system
// cannot make one.
int OpenUnnamedIn(const std::string& dir) {
  return ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

}  // namespace

UnnamedFile::UnnamedFile(std::string path, std::string_view bytes) : path_(std::move(path)) {
  const int fd = OpenUnnamedIn(DirectoryOf(path_));
  if (fd < 0) return;
  // Holds the descriptor until the write has succeeded: a throw here leaves the constructor, and
  // the destructor of an unfinished object does not run.
  ScopedFd owned(fd);
  if (int error = WriteAllToFile(owned.get(), bytes)) ThrowFileFault("cannot write", path_, error);
  fd_ = owned.Release();
}

UnnamedFile::~UnnamedFile() {
  if (fd_ >= 0) ::close(fd_);
}

UnnamedFile::UnnamedFile(UnnamedFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)), mark_(other.mark_) {}

FileMark UnnamedFile::Mark() {
  if (!mark_) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) ThrowFileFault("cannot examine", path_, errno);
    mark_ = MarkFromStat(st);
  }
  return *mark_;
}

std::optional<bool> UnnamedFile::Link() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  // AT_SYMLINK_FOLLOW makes linkat name the open file behind the /proc entry, not the entry
  // itself.
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST) return false;
    return std::nullopt;
  }
  ScopedFd owned(std::exchange(fd_, -1));
  if (owned.Close() != 0 && errno != EINTR) {
    // Saved first, since unlink may overwrite errno.
    const int error = errno;
    ::unlink(path_.c_str());
    ThrowFileFault("cannot close", path_, error);
  }
  return true;
}

}  // namespace yulden
