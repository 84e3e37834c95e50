#include "platform/file_open.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/file_fault.h"
#include "platform/scoped_fd.h"

namespace yulden {
namespace {

FilePlace PlaceFromStat(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_ctim.tv_sec) * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

[[noreturn]] void FailKind(const std::string& path, const struct stat& st) {
  throw std::runtime_error("cannot open " + path + ": " +
                           (S_ISLNK(st.st_mode) ? "it is a symbolic link" : "not a regular file"));
}

}  // namespace

int OpenRegular(FoundName found, int flags, Links links, long long* size, FilePlace* place) {
  const std::string& path = found.path;
  for (int attempt = 0;; ++attempt) {
    struct stat st = found.st;
    if (found.exists) {
      const bool followed = links == Links::kFollow && S_ISLNK(st.st_mode);
      // A link's target is looked at; a link to a missing file is caught below.
      if ((!followed || ::stat(path.c_str(), &st) == 0) && !S_ISREG(st.st_mode)) FailKind(path, st);
    }
    int tryFlags = flags;
    int extra = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == Links::kRefuse ? O_NOFOLLOW : 0);
    if ((flags & O_CREAT) != 0 && links == Links::kFollow) {
      // A file is never created through a symbolic link: a missing name is
      // created as a file of its own (O_EXCL refuses a link that appeared
      // meanwhile), and an existing one, link or not, is opened without
      // O_CREAT, so a link whose target is missing is a fault.
      if (found.exists) {
        tryFlags &= ~O_CREAT;
      } else {
        extra |= O_EXCL | O_NOFOLLOW;
      }
    }
    int fd;
    do {
      fd = ::open(path.c_str(), tryFlags | extra, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && attempt < 2 && (flags & O_CREAT) != 0 && links == Links::kFollow &&
        (errno == EEXIST || errno == ENOENT)) {
      // Created or removed by another node between the look and the open:
      // looked at again.
      const int error = errno;
      found.exists = Lstat(path, found.st);
      if (found.exists == (error == EEXIST)) continue;
      errno = error;
    }
    if (fd < 0 && errno == ENOENT && (tryFlags & O_CREAT) == 0 && links == Links::kFollow) {
      struct stat own;
      if (Lstat(path, own) && S_ISLNK(own.st_mode))
        throw std::runtime_error("cannot open " + path + ": a symbolic link to a missing file");
    }
    if (fd < 0) {
      if (errno == ELOOP && links == Links::kRefuse)
        throw std::runtime_error("cannot open " + path + ": it is a symbolic link");
      ThrowFileFault("cannot open", path, errno);
    }
    ScopedFd owned(fd);
    if (fstat(fd, &st) != 0) ThrowFileFault("cannot examine", path, errno);
    if (!S_ISREG(st.st_mode)) FailKind(path, st);
    // O_NONBLOCK stays: it has no effect on a regular file's reads and
    // writes.
    if (size) *size = static_cast<long long>(st.st_size);
    if (place) {
      *place = PlaceFromStat(st);
    }
    return owned.Release();
  }
}

bool StatFound(const FoundName& found, struct stat& st) {
  if (!S_ISLNK(found.st.st_mode)) {
    st = found.st;
    return true;
  }
  if (::stat(found.path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  ThrowFileFault("cannot examine", found.path, errno);
}

void SyncFile(const std::string& path) {
  const FoundName located = Locate(path);
  ScopedFd fd(OpenRegular(located, O_RDONLY, Links::kFollow));
  if (::fsync(fd.get()) != 0) ThrowFileFault("cannot sync", located.path, errno);
  CloseChecked(fd, located.path);
}

}  // namespace yulden
