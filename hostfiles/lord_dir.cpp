#include "hostfiles/lord_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "base/text.h"
#include "platform/fd_io.h"

namespace yulden {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

struct SplitPath {
  std::string dir;   // "" for the current directory, else ends in "/"
  std::string name;
};

SplitPath Split(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close is seen.
  int Close() { int r = ::close(fd_); fd_ = -1; return r; }
  int Release() { int fd = fd_; fd_ = -1; return fd; }

 private:
  int fd_;
};

enum class Links { kFollow, kRefuse };

[[noreturn]] void FailKind(const std::string& path, const struct stat& st) {
  throw std::runtime_error("cannot open " + path + ": " +
                           (S_ISLNK(st.st_mode) ? "it is a symbolic link" : "not a regular file"));
}

void WriteOrFail(int fd, std::string_view bytes, const std::string& path) {
  if (int error = yulden::WriteAll(fd, bytes)) Fail("cannot write", path, error);
}

void CloseChecked(Fd& fd, const std::string& path) {
  // EINTR from close leaves the descriptor closed and the data written.
  if (fd.Close() != 0 && errno != EINTR) Fail("cannot close", path, errno);
}

// Opens a file that must be a regular one. A FIFO or a device is refused
// before it is opened (an open can block on one, or hang up a modem line);
// O_NONBLOCK keeps an open that raced with a swap from blocking, and fstat
// has the last word.
int OpenRegular(const std::string& path, int flags, Links links) {
  struct stat st;
  const int seen = links == Links::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (seen == 0 && !S_ISREG(st.st_mode)) FailKind(path, st);
  int extra = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (links == Links::kRefuse ? O_NOFOLLOW : 0);
  if ((flags & O_CREAT) != 0 && links == Links::kFollow) {
    // A file is never created through a symbolic link: a missing name is
    // created as a file of its own (O_EXCL refuses a link that appeared
    // meanwhile), and an existing one, link or not, is opened without
    // O_CREAT, so a link whose target is missing is a fault.
    struct stat own;
    if (::lstat(path.c_str(), &own) == 0) {
      flags &= ~O_CREAT;
    } else {
      extra |= O_EXCL | O_NOFOLLOW;
    }
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | extra, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EEXIST && (extra & O_EXCL) != 0) {
    // Created by another node between the look and the open.
    return OpenRegular(path, flags, links);
  }
  if (fd < 0 && errno == ENOENT && (flags & O_CREAT) == 0 && links == Links::kFollow) {
    struct stat own;
    if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode))
      throw std::runtime_error("cannot open " + path + ": a symbolic link to a missing file");
  }
  if (fd < 0) {
    if (errno == ELOOP && links == Links::kRefuse)
      throw std::runtime_error("cannot open " + path + ": it is a symbolic link");
    Fail("cannot open", path, errno);
  }
  Fd owned(fd);
  if (fstat(fd, &st) != 0) Fail("cannot examine", path, errno);
  if (!S_ISREG(st.st_mode)) FailKind(path, st);
  const int now = fcntl(fd, F_GETFL);
  if (now == -1 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) == -1) Fail("cannot open", path, errno);
  return owned.Release();
}

// Up to `count` bytes from `offset` of an open file.
std::string ReadPart(int fd, long long offset, std::size_t count, const std::string& path) {
  if (offset < 0) throw std::runtime_error("cannot read " + path + " before its start");
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Creates `path` (never through a symbolic link) holding `bytes`; false when
// a file of that name exists already. A file that cannot be written whole
// is removed again.
bool WriteNewFile(const std::string& path, std::string_view bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    Fail("cannot create", path, errno);
  }
  Fd owned(fd);
  try {
    WriteOrFail(owned.get(), bytes, path);
    CloseChecked(owned, path);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  return true;
}

}  // namespace

std::string LocatePath(const std::string& path) {
  SplitPath parts = Split(path);
  if (parts.name.empty() || Exists(path)) return path;
  // The spellings that DOS and most tools write, before reading the whole
  // directory (a LORD directory can hold thousands of mail files).
  for (const std::string& spelling :
       {UpperAscii(parts.name), LowerAscii(parts.name)}) {
    if (spelling != parts.name && Exists(parts.dir + spelling)) return parts.dir + spelling;
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(
      opendir(parts.dir.empty() ? "." : parts.dir.c_str()), closedir);
  if (!dir) return path;
  while (dirent* entry = readdir(dir.get())) {
    if (SameIgnoringAsciiCase(entry->d_name, parts.name)) return parts.dir + entry->d_name;
  }
  return path;
}

std::string CrLfText(const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

std::optional<long long> FileSize(const std::string& path) {
  std::string found = LocatePath(path);
  struct stat st;
  if (stat(found.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    Fail("cannot examine", found, errno);
  }
  return static_cast<long long>(st.st_size);
}

std::string ReadWholeFile(const std::string& path) {
  std::string found = LocatePath(path);
  Fd fd(OpenRegular(found, O_RDONLY, Links::kFollow));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read", found, errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::optional<std::string> ReadFilePart(const std::string& path, long long offset,
                                        std::size_t count) {
  std::string found = LocatePath(path);
  struct stat st;
  if (::stat(found.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return std::nullopt;
  Fd fd(OpenRegular(found, O_RDONLY, Links::kFollow));
  return ReadPart(fd.get(), offset, count, found);
}

std::string ReadOwnFilePart(const std::string& path, long long offset, std::size_t count) {
  std::string found = LocatePath(path);
  Fd fd(OpenRegular(found, O_RDWR | O_CREAT, Links::kRefuse));
  std::string bytes = ReadPart(fd.get(), offset, count, found);
  CloseChecked(fd, found);
  return bytes;
}

std::string ReadOwnRecord(const std::string& path, long long offset, std::size_t count) {
  std::string found = LocatePath(path);
  Fd fd(OpenRegular(found, O_RDWR | O_CREAT, Links::kRefuse));
  const std::string bytes = ReadPart(fd.get(), offset, count, found);
  // The record goes back in place (one cut short by the file's end as
  // zeros, as it reads): a disk too full for it is found now, and the later
  // write needs no new space.
  const std::string record = bytes.size() == count ? bytes : std::string(count, '\0');
  if (int error = yulden::WriteAll(fd.get(), record, offset)) Fail("cannot write", found, error);
  CloseChecked(fd, found);
  return bytes;
}

void AppendToFile(const std::string& path, std::string_view bytes) {
  std::string found = LocatePath(path);
  Fd fd(OpenRegular(found, O_WRONLY | O_APPEND | O_CREAT, Links::kFollow));
  // A write that stops halfway (a full disk) is taken back, so no reader
  // ever finds half an entry.
  const off_t before = ::lseek(fd.get(), 0, SEEK_END);
  try {
    WriteOrFail(fd.get(), bytes, found);
  } catch (...) {
    if (before >= 0 && ::ftruncate(fd.get(), before) != 0) {
      // Nothing more can be done; the fault is on its way already.
    }
    throw;
  }
  CloseChecked(fd, found);
}

void ReplaceFile(const std::string& path, std::string_view bytes) {
  std::string target = LocatePath(path);
  SplitPath parts = Split(target);
  std::string temp = parts.dir + "." + parts.name + "." + std::to_string(getpid()) + ".new";
  // A leftover of an earlier run with the same process number is ours to drop.
  ::unlink(temp.c_str());
  Fd fd(OpenRegular(temp, O_WRONLY | O_CREAT | O_EXCL, Links::kRefuse));
  try {
    struct stat st;
    if (stat(target.c_str(), &st) == 0) fchmod(fd.get(), st.st_mode & 07777);
    WriteOrFail(fd.get(), bytes, temp);
    if (fsync(fd.get()) != 0) Fail("cannot flush", temp, errno);
    CloseChecked(fd, temp);
    if (::rename(temp.c_str(), target.c_str()) != 0) Fail("cannot replace", target, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  int dirFd = ::open(parts.dir.empty() ? "." : parts.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    ::close(dirFd);
  }
}

void WriteAt(const std::string& path, long long offset, std::string_view bytes) {
  std::string found = LocatePath(path);
  if (offset < 0) throw std::runtime_error("cannot write " + found + " before its start");
  Fd fd(OpenRegular(found, O_RDWR | O_CREAT, Links::kRefuse));
  if (int error = yulden::WriteAll(fd.get(), bytes, offset)) Fail("cannot write", found, error);
  CloseChecked(fd, found);
}

bool CreateExclusive(const std::string& path, std::string_view bytes) {
  std::string found = LocatePath(path);
  if (found != path) return false;  // held under another spelling
  // The file appears with its bytes already in it: it is written under a
  // private name and then linked in place, which fails if the name exists.
  // A file that showed up empty for a moment would count as no file at all.
  SplitPath parts = Split(path);
  std::string temp = parts.dir + "." + parts.name + "." + std::to_string(getpid()) + ".new";
  ::unlink(temp.c_str());
  WriteNewFile(temp, bytes);
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  int error = errno;
  ::unlink(temp.c_str());
  if (error == EEXIST) return false;
  if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EMLINK)
    Fail("cannot create", path, error);
  // A file system without hard links (a DOS one, say): create in place.
  return WriteNewFile(path, bytes);
}

bool RemoveFile(const std::string& path) {
  std::string found = LocatePath(path);
  if (::unlink(found.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  Fail("cannot delete", found, errno);
}

bool ExistsRemovingEmpty(const std::string& path) {
  std::optional<long long> size = FileSize(path);
  if (!size) return false;
  if (*size > 0) return true;
  RemoveFile(path);
  return false;
}

}  // namespace yulden
