#include "hostfiles/lord_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "base/text.h"
#include "platform/fd_io.h"
#include "platform/lock_reach.h"
#include "platform/machine.h"
#include "platform/own_descriptors.h"

namespace yulden {
namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

struct SplitPath {
  std::string dir;  // "" for the current directory, else ends in "/"
  std::string name;
};

SplitPath Split(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close is seen.
  int Close() {
    int r = ::close(fd_);
    fd_ = -1;
    return r;
  }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A name as found in its directory, with what lstat told of it, so that
// the operations after the lookup need not ask again.
struct Found {
  std::string path;
  bool exists = false;
  struct stat st {};  // lstat's answer when it exists
};

bool Lstat(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

// Reads the directory open on `fd`, giving `take` each name in it, until
// `take` says it has seen enough, the directory ends or it cannot be read
// on (what was not read holds none of the names).
template <typename Take>
void ReadNames(int fd, Take take) {
  alignas(dirent64) char entries[32768];
  for (;;) {
    const ssize_t n = getdents64(fd, entries, sizeof entries);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      if (take(std::string_view(entry->d_name))) return;
      at += entry->d_reclen;
    }
  }
}

int OpenDirectory(const std::string& dir) {
  return ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether the directory holds a name matching `name` without regard to case;
// the first such name in `match`. A directory that cannot be read holds none.
bool ScanFor(const SplitPath& parts, std::string& match) {
  const int fd = OpenDirectory(parts.dir);
  if (fd < 0) return false;
  Fd dir(fd);
  bool found = false;
  ReadNames(dir.get(), [&](std::string_view name) {
    if (SameIgnoringAsciiCase(name, parts.name)) {
      match = name;
      found = true;
    }
    return found;
  });
  return found;
}

Found Locate(const std::string& path) {
  Found found{path};
  if (Lstat(path, found.st)) {
    found.exists = true;
    return found;
  }
  SplitPath parts = Split(path);
  if (parts.name.empty()) return found;
  // The spellings that DOS and most tools write, before reading the whole
  // directory (a LORD directory can hold thousands of mail files).
  for (const std::string& spelling : {UpperAscii(parts.name), LowerAscii(parts.name)}) {
    if (spelling != parts.name && Lstat(parts.dir + spelling, found.st)) {
      found.path = parts.dir + spelling;
      found.exists = true;
      return found;
    }
  }
  std::string match;
  if (ScanFor(parts, match)) {
    found.path = parts.dir + match;
    found.exists = Lstat(found.path, found.st);
  }
  return found;
}

// The process number in the names of private files, asked once.
// This run's own among every machine's runs on a shared directory: its
// boot (clones of one machine share a machine id, and their process
// numbers run alike) and its process.
const std::string& OwnNumber() {
  static const std::string number = ThisMachineBoot().boot + "-" + std::to_string(getpid());
  return number;
}

std::string PrivateName(const SplitPath& parts) {
  return parts.dir + "." + parts.name + "." + OwnNumber() + ".new";
}

enum class Links { kFollow, kRefuse };

FilePlace PlaceFromStat(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_size),
          static_cast<long long>(st.st_ctim.tv_sec) * 1'000'000'000LL + st.st_ctim.tv_nsec};
}

[[noreturn]] void FailKind(const std::string& path, const struct stat& st) {
  throw std::runtime_error("cannot open " + path + ": " +
                           (S_ISLNK(st.st_mode) ? "it is a symbolic link" : "not a regular file"));
}

void WriteOrFail(int fd, std::string_view bytes, const std::string& path) {
  if (int error = WriteAllToFile(fd, bytes))
    throw WriteError("cannot write " + path + ": " + std::strerror(error));
}

void CloseChecked(Fd& fd, const std::string& path) {
  // EINTR from close leaves the descriptor closed and the data written.
  if (fd.Close() != 0 && errno != EINTR) Fail("cannot close", path, errno);
}

// Opens a file that must be a regular one. A FIFO or a device is refused
// before it is opened (an open can block on one, or hang up a modem line);
// O_NONBLOCK keeps an open that raced with a swap from blocking, and fstat
// has the last word. `found` is what the lookup saw of the name.
int OpenRegular(Found found, int flags, Links links, long long* size = nullptr,
                FilePlace* place = nullptr) {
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
      Fail("cannot open", path, errno);
    }
    Fd owned(fd);
    if (fstat(fd, &st) != 0) Fail("cannot examine", path, errno);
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

// Up to `count` bytes from `offset` of an open file, which held `size`
// bytes when it was opened: no more room is taken than that leaves, and
// the read stops where the file then ended.
std::string ReadPart(int fd, long long offset, std::size_t count, long long size,
                     const std::string& path) {
  if (offset < 0) throw std::runtime_error("cannot read " + path + " before its start");
  const long long left = std::max(0LL, size - offset);
  if (static_cast<unsigned long long>(left) < count) count = static_cast<std::size_t>(left);
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(fd, bytes.data() + got, count - got,
                        static_cast<off_t>(offset + static_cast<long long>(got)));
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

FileMark MarkFromStat(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

// Tells `note` the mark of the file open on `fd`.
void NoteMark(int fd, const MarkNote& note, const std::string& path) {
  if (!note) return;
  struct stat st;
  if (::fstat(fd, &st) != 0) Fail("cannot examine", path, errno);
  note(MarkFromStat(st));
}

int OpenDirectoryOf(const std::string& path) { return OpenDirectory(Split(path).dir); }

// A file without a name in `dir`, for writing; -1 where the file system
// cannot make one.
int OpenUnnamedIn(const std::string& dir) {
  return ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// A directory that cannot be synced (some file systems refuse) keeps its
// names as the file system does.
void SyncDirectoryFd(int fd, const std::string& path) {
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
    Fail("cannot sync the directory of", path, errno);
}

// Creates `path` (never through a symbolic link) holding `bytes`; false when
// a file of that name exists already. A file that cannot be written whole
// is removed again.
// With `dropLeftover` a file found under the name is a leftover of an
// earlier run, removed and replaced.
bool WriteNewFile(const std::string& path, std::string_view bytes, bool dropLeftover = false,
                  const MarkNote& note = {}) {
  int fd;
  for (;;) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno == EINTR) continue;
    if (errno == EEXIST && dropLeftover) {
      dropLeftover = false;
      ::unlink(path.c_str());
      continue;
    }
    if (errno == EEXIST) return false;
    Fail("cannot create", path, errno);
  }
  Fd owned(fd);
  try {
    // Created here with O_EXCL and O_NOFOLLOW: a regular file of its own.
    if (int error = WriteAllToFile(owned.get(), bytes)) Fail("cannot write", path, error);
    NoteMark(owned.get(), note, path);
    CloseChecked(owned, path);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  return true;
}

// What stat says of a name that the lookup found: lstat's answer unless it
// is a symbolic link. False for a link to a missing file.
bool StatFound(const Found& found, struct stat& st) {
  if (!S_ISLNK(found.st.st_mode)) {
    st = found.st;
    return true;
  }
  if (::stat(found.path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  Fail("cannot examine", found.path, errno);
}

// Creates `path` holding `bytes` as CreateExclusive does, through a file
// without a name (O_TMPFILE) linked in place: nothing is left behind by a
// run that ends halfway. Nothing when the file system or /proc cannot do
// it; false when the name exists.
std::optional<bool> LinkInUnnamed(const std::string& path, std::string_view bytes,
                                  const MarkNote& note) {
  UnnamedFile file(path, bytes);
  if (!file.Made()) return std::nullopt;
  if (note) note(file.Mark());
  return file.Link();
}

// What the lookup finds of `path`, asked of `look` where it covers the name.
Found LocateIn(const std::string& path, const DirectoryLook* look) {
  if (look == nullptr || !look->Covers(path)) return Locate(path);
  const std::optional<std::string> spelt = look->Spelling(path);
  // Missing when the directory was read: made under the name the program
  // writes (one made meanwhile is found by the open).
  if (!spelt) return Found{path};
  Found found{*spelt};
  found.exists = Lstat(found.path, found.st);
  return found;
}

}  // namespace

std::string LocatePath(const std::string& path) { return Locate(path).path; }

std::string DirectoryOf(const std::string& path) { return Split(path).dir; }

std::string FileNameOf(const std::string& path) { return Split(path).name; }

std::string CrLfText(const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

std::optional<long long> FileSize(const std::string& path) {
  const Found found = Locate(path);
  struct stat st;
  if (!found.exists || !StatFound(found, st)) return std::nullopt;
  return static_cast<long long>(st.st_size);
}

std::string ReadWholeFile(const std::string& path) {
  const Found found = Locate(path);
  long long size = 0;
  Fd fd(OpenRegular(found, O_RDONLY, Links::kFollow, &size));
  // As much as it held when it was opened.
  return ReadPart(fd.get(), 0, static_cast<std::size_t>(size), size, found.path);
}

std::optional<std::string> ReadFilePart(const std::string& path, long long offset,
                                        std::size_t count) {
  const Found found = Locate(path);
  struct stat st;
  if (!found.exists || !StatFound(found, st)) return std::nullopt;
  long long size = 0;
  Fd fd(OpenRegular(found, O_RDONLY, Links::kFollow, &size));
  return ReadPart(fd.get(), offset, count, size, found.path);
}

std::string ReadOwnRecord(const std::string& path, long long offset, std::size_t count) {
  OwnFile file(path);
  std::string bytes = file.ReadPart(offset, count);
  // The record goes back in place (one cut short by the file's end as
  // zeros, as it reads): a disk too full for it is found now, and the later
  // write needs no new space.
  file.WriteAt(offset, bytes.size() == count ? bytes : std::string(count, '\0'));
  file.Close();
  return bytes;
}

OwnFile::~OwnFile() {
  if (fd_ >= 0) ::close(fd_);
}

int OwnFile::Open() {
  if (fd_ < 0) {
    const Found found = Locate(path_);
    path_ = found.path;
    fd_ = OpenRegular(found, O_RDWR | O_CREAT, Links::kRefuse, &size_);
  }
  return fd_;
}

std::string OwnFile::ReadPart(long long offset, std::size_t count) {
  const int fd = Open();
  return yulden::ReadPart(fd, offset, count, size_, path_);
}

void OwnFile::WriteAt(long long offset, std::string_view bytes) {
  if (offset < 0) {
    throw std::runtime_error("cannot write " + (fd_ < 0 ? LocatePath(path_) : path_) +
                             " before its start");
  }
  if (int error = WriteAllToFile(Open(), bytes, offset)) Fail("cannot write", path_, error);
  size_ = std::max(size_, offset + static_cast<long long>(bytes.size()));
}

void OwnFile::Sync() {
  if (::fsync(Open()) != 0) Fail("cannot sync", path_, errno);
}

void OwnFile::Close() {
  if (fd_ < 0) return;
  Fd fd(std::exchange(fd_, -1));
  CloseChecked(fd, path_);
}

AppendTarget::AppendTarget(const std::string& path, const DirectoryLook* look) {
  const Found found = LocateIn(path, look);
  path_ = found.path;
  existed_ = found.exists;
  // A file that is there is opened now, so that what cannot be opened (a
  // FIFO, a link to a missing file, no permission) is found before anything
  // is written; a missing one is made only by the first append.
  if (found.exists) fd_ = OpenRegular(found, O_WRONLY | O_APPEND, Links::kFollow, nullptr, &place_);
  size_ = place_.size;
}

AppendTarget::~AppendTarget() {
  if (fd_ >= 0) ::close(fd_);
}

bool AppendTarget::Make() {
  if (existed_ || fd_ >= 0) return false;
  Append("");
  existed_ = true;
  return true;
}

void AppendTarget::Append(std::string_view bytes) {
  if (fd_ < 0) {
    FilePlace made;
    try {
      // Missing when it was looked up, so made under the name the program
      // writes (one made meanwhile is found by the open).
      fd_ =
          OpenRegular(Found{path_}, O_WRONLY | O_APPEND | O_CREAT, Links::kFollow, nullptr, &made);
    } catch (const std::runtime_error& error) {
      // No room for a new file is a write that failed.
      if (errno == ENOSPC || errno == EDQUOT || errno == EIO) throw WriteError(error.what());
      throw;
    }
    size_ = made.size;
    place_ = made;
  }
  // A write that stops halfway (a full disk) is taken back to where the
  // file ended before it, so no reader ever finds half an entry.
  try {
    WriteOrFail(fd_, bytes, path_);
  } catch (...) {
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) {
      // Nothing more can be done; the fault is on its way already.
    }
    throw;
  }
  size_ += static_cast<long long>(bytes.size());
}

std::string AppendTarget::Finish(bool durable) {
  if (fd_ < 0) return "";
  Fd fd(std::exchange(fd_, -1));
  // The bytes are in: whatever fails from here on does not take them back.
  std::string later;
  if (durable && ::fsync(fd.get()) != 0)
    later = "cannot sync " + path_ + ": " + std::strerror(errno);
  if (fd.Close() != 0 && errno != EINTR && later.empty())
    later = "cannot close " + path_ + ": " + std::strerror(errno);
  return later;
}

std::string AppendToFile(const std::string& path, std::string_view bytes, bool durable) {
  AppendTarget target(path);
  target.Append(bytes);
  return target.Finish(durable);
}

void CutFileTo(const std::string& path, long long size) {
  const Found located = Locate(path);
  Fd fd(OpenRegular(located, O_WRONLY, Links::kFollow));
  if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
    Fail("cannot cut back", located.path, errno);
  CloseChecked(fd, located.path);
}

void SyncFile(const std::string& path) {
  const Found located = Locate(path);
  Fd fd(OpenRegular(located, O_RDONLY, Links::kFollow));
  if (::fsync(fd.get()) != 0) Fail("cannot sync", located.path, errno);
  CloseChecked(fd, located.path);
}

void SyncDirectoryOf(const std::string& path) {
  const int dirFd = OpenDirectoryOf(path);
  if (dirFd < 0) Fail("cannot open the directory of", path, errno);
  Fd dir(dirFd);
  SyncDirectoryFd(dir.get(), path);
}

DirectoryLook::DirectoryLook(std::string dir, const std::vector<std::string>& names)
    : dir_(std::move(dir)) {
  for (const std::string& name : names)
    if (!name.empty() && Find(dir_ + name) == nullptr) names_.push_back({name, std::nullopt, 4});
  if (names_.empty()) return;
  fd_ = OpenDirectory(dir_);
  if (fd_ < 0) return;
  // Read to the end unless every name is there in its exact spelling, so
  // that each gets the spelling the lookup prefers.
  ReadNames(fd_, [&](std::string_view entry) {
    bool all = true;
    for (Name& wanted : names_) {
      if (wanted.rank > 0 && SameIgnoringAsciiCase(entry, wanted.name)) {
        const int rank = entry == wanted.name               ? 0
                         : entry == UpperAscii(wanted.name) ? 1
                         : entry == LowerAscii(wanted.name) ? 2
                                                            : 3;
        if (rank < wanted.rank) {
          wanted.rank = rank;
          wanted.found = std::string(entry);
        }
      }
      all = all && wanted.rank == 0;
    }
    return all;
  });
}

DirectoryLook::~DirectoryLook() {
  if (fd_ >= 0) ::close(fd_);
}

DirectoryLook::DirectoryLook(DirectoryLook&& other) noexcept
    : dir_(std::move(other.dir_)),
      names_(std::move(other.names_)),
      fd_(std::exchange(other.fd_, -1)) {}

const DirectoryLook::Name* DirectoryLook::Find(const std::string& path) const {
  const SplitPath parts = Split(path);
  if (parts.dir != dir_) return nullptr;
  for (const Name& wanted : names_)
    if (SameIgnoringAsciiCase(wanted.name, parts.name)) return &wanted;
  return nullptr;
}

bool DirectoryLook::Covers(const std::string& path) const { return Find(path) != nullptr; }

std::optional<std::string> DirectoryLook::Spelling(const std::string& path) const {
  const Name* wanted = Find(path);
  if (wanted == nullptr || !wanted->found) return std::nullopt;
  return dir_ + *wanted->found;
}

void DirectoryLook::Forget(const std::string& path) {
  if (const Name* wanted = Find(path)) names_.erase(names_.begin() + (wanted - names_.data()));
}

void DirectoryLook::SyncDirectory() {
  if (fd_ < 0) {
    SyncDirectoryOf(dir_);
    return;
  }
  SyncDirectoryFd(fd_, dir_);
}

std::optional<FileMark> MarkOf(const std::string& path) {
  struct stat st;
  if (!Lstat(path, st)) return std::nullopt;
  return MarkFromStat(st);
}

SharedFile::~SharedFile() {
  if (fd_ < 0) return;
  ForgetOwnDescriptor(fd_);
  ::close(fd_);
}

void SharedFile::Keep(int fd) {
  // Kept for the run: clear of the low numbers, where the BBS hands over the
  // caller's line.
  Fd owned(fd);
  const int high = ::fcntl(owned.get(), F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
  fd_ = high >= 0 ? high : owned.Release();
  NoteOwnDescriptor(fd_);
}

void SharedFile::Open() {
  if (fd_ >= 0 && !readOnly_) return;
  if (fd_ >= 0) {
    ForgetOwnDescriptor(fd_);
    ::close(std::exchange(fd_, -1));
  }
  readOnly_ = false;
  // The program's own file, made by the program under the name it writes:
  // looked up by that name alone (never by reading the directory).
  Found found{path_};
  found.exists = Lstat(path_, found.st);
  created_ = !found.exists;
  long long size = 0;
  Fd fd(OpenRegular(found, O_RDWR | O_CREAT, Links::kRefuse, &size));
  // Its first room is taken once, so that every later write is in place and
  // needs none (a full disk), without writing over what another run has
  // written meanwhile. A file system that cannot do this leaves it sparse.
  if (size < firstSize_ && ::fallocate(fd.get(), 0, 0, static_cast<off_t>(firstSize_)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    Fail("cannot make room in", path_, errno);
  Keep(fd.Release());
}

bool SharedFile::OpenToRead() {
  if (fd_ >= 0) return true;
  Found found{path_};
  if (!Lstat(path_, found.st)) return false;
  found.exists = true;
  Keep(OpenRegular(found, O_RDONLY, Links::kRefuse));
  readOnly_ = true;
  return true;
}

long long SharedFile::Size() {
  if (fd_ < 0) Open();
  struct stat st;
  if (::fstat(fd_, &st) != 0) Fail("cannot examine", path_, errno);
  return static_cast<long long>(st.st_size);
}

std::string SharedFile::Read(long long offset, std::size_t count) {
  if (fd_ < 0) Open();
  return ReadPart(fd_, offset, count, offset + static_cast<long long>(count), path_);
}

void SharedFile::Write(long long offset, std::string_view bytes) {
  Open();
  if (int error = WriteAllToFile(fd_, bytes, offset)) Fail("cannot write", path_, error);
}

void SharedFile::Reserve(long long size) {
  Open();
  if (::fallocate(fd_, 0, 0, static_cast<off_t>(size)) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) Fail("cannot make room in", path_, errno);
  }
}

void SharedFile::Sync() {
  Open();
  if (::fsync(fd_) != 0) Fail("cannot sync", path_, errno);
}

void SharedFile::SyncData() {
  Open();
  if (::fdatasync(fd_) != 0) Fail("cannot sync", path_, errno);
}

void SharedFile::SetAside(const std::string& asideName) {
  const std::string aside = Split(path_).dir + asideName;
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0)
    Fail("cannot set aside", path_ + " as " + aside, errno);
  if (fd_ >= 0) {
    ForgetOwnDescriptor(fd_);
    ::close(std::exchange(fd_, -1));
  }
  readOnly_ = false;
  Open();
}

namespace {

SharedFile::Claim LockCall(int fd, int command, short type, long long offset, long long length,
                           bool* freeNow = nullptr) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  for (;;) {
    if (::fcntl(fd, command, &lock) == 0) {
      if (freeNow != nullptr) *freeNow = lock.l_type == F_UNLCK;
      return SharedFile::Claim::kTaken;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return SharedFile::Claim::kBusy;
    return SharedFile::Claim::kNoKernelLocks;
  }
}

}  // namespace

std::string SharedFile::ReadFresh(long long offset, std::size_t count, long long lockLength) {
  if (fd_ < 0) Open();
  // Nobody takes a write lock there: the read lock is granted at once, or
  // refused where there are no kernel locks (then the read is as it is).
  const bool locked = LockCall(fd_, F_OFD_SETLK, F_RDLCK, 0, lockLength) == Claim::kTaken;
  std::string bytes = ReadPart(fd_, offset, count, offset + static_cast<long long>(count), path_);
  if (locked) (void)LockCall(fd_, F_OFD_SETLK, F_UNLCK, 0, lockLength);
  return bytes;
}

SharedFile::Claim SharedFile::TryClaim(long long offset, long long length) {
  Open();
  return LockCall(fd_, F_OFD_SETLK, F_WRLCK, offset, length);
}

SharedFile::Claim SharedFile::TestClaim(long long offset, long long length) {
  if (fd_ < 0) Open();
  bool freeNow = false;
  const Claim claim = LockCall(fd_, F_OFD_GETLK, F_WRLCK, offset, length, &freeNow);
  if (claim != Claim::kTaken) return claim;
  return freeNow ? Claim::kTaken : Claim::kBusy;
}

void SharedFile::Unclaim(long long offset, long long length) {
  if (fd_ < 0) return;
  // An unlock cannot fail on a descriptor that holds the lock; the claim
  // ends with the run anyway.
  (void)LockCall(fd_, F_OFD_SETLK, F_UNLCK, offset, length);
}

bool SharedFile::ClaimsReachEveryMachine() {
  if (fd_ < 0) Open();
  return LocksReachEveryMachine(fd_);
}

void ReplaceFile(const std::string& path, std::string_view bytes, const MarkNote& note) {
  std::string target = LocatePath(path);
  SplitPath parts = Split(target);
  std::string temp = PrivateName(parts);
  // A leftover of an earlier run with the same process number is ours to drop.
  ::unlink(temp.c_str());
  Fd fd(OpenRegular(Found{temp}, O_WRONLY | O_CREAT | O_EXCL, Links::kRefuse));
  try {
    struct stat st;
    if (stat(target.c_str(), &st) == 0) fchmod(fd.get(), st.st_mode & 07777);
    WriteOrFail(fd.get(), bytes, temp);
    NoteMark(fd.get(), note, temp);
    if (fsync(fd.get()) != 0) Fail("cannot flush", temp, errno);
    CloseChecked(fd, temp);
    if (::rename(temp.c_str(), target.c_str()) != 0) Fail("cannot replace", target, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  int dirFd = OpenDirectoryOf(target);
  if (dirFd >= 0) {
    fsync(dirFd);
    ::close(dirFd);
  }
}

void WriteAt(const std::string& path, long long offset, std::string_view bytes) {
  OwnFile file(path);
  file.WriteAt(offset, bytes);
  file.Close();
}

bool CreateExclusive(const std::string& path, std::string_view bytes, const MarkNote& note) {
  SplitPath parts = Split(path);
  // Held already, under this spelling or another: the directory tells at
  // once (a missing name would be read for anyway).
  std::string match;
  if (parts.name.empty() || ScanFor(parts, match)) return false;
  // The file appears with its bytes already in it: it is written under a
  // private name and then linked in place, which fails if the name exists.
  // A file that showed up empty for a moment would count as no file at all.
  if (std::optional<bool> made = LinkInUnnamed(path, bytes, note)) return *made;
  std::string temp = PrivateName(parts);
  WriteNewFile(temp, bytes, true, note);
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
  return WriteNewFile(path, bytes, false, note);
}

UnnamedFile::UnnamedFile(std::string path, std::string_view bytes) : path_(std::move(path)) {
  const int fd = OpenUnnamedIn(Split(path_).dir);
  if (fd < 0) return;
  Fd owned(fd);
  if (int error = WriteAllToFile(owned.get(), bytes)) Fail("cannot write", path_, error);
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
    if (::fstat(fd_, &st) != 0) Fail("cannot examine", path_, errno);
    mark_ = MarkFromStat(st);
  }
  return *mark_;
}

std::optional<bool> UnnamedFile::Link() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST) return false;
    return std::nullopt;
  }
  Fd owned(std::exchange(fd_, -1));
  if (owned.Close() != 0 && errno != EINTR) {
    const int error = errno;
    ::unlink(path_.c_str());
    Fail("cannot close", path_, error);
  }
  return true;
}

bool RemoveFile(const std::string& path) {
  // The exact spelling first, as the lookup would find it.
  if (::unlink(path.c_str()) == 0) return true;
  if (errno != ENOENT) Fail("cannot delete", path, errno);
  const std::string found = LocatePath(path);
  if (found == path) return false;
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
