#include "platform/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/case_blind_lookup.h"
#include "platform/fd_io.h"
#include "platform/file_fault.h"
#include "platform/file_open.h"
#include "platform/file_read.h"
#include "platform/lock_reach.h"
#include "platform/own_descriptors.h"
#include "platform/path_parts.h"
#include "platform/scoped_fd.h"

namespace yulden {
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

SharedFile::~SharedFile() {
  if (fd_ < 0) return;
  ForgetOwnDescriptor(fd_);
  ::close(fd_);
}

void SharedFile::Keep(int fd) {
  // Kept for the run: clear of the low numbers, where the BBS hands over the
  // caller's line.
  ScopedFd owned(fd);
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
  FoundName found{path_};
  found.exists = Lstat(path_, found.st);
  created_ = !found.exists;
  long long size = 0;
  ScopedFd fd(OpenRegular(found, O_RDWR | O_CREAT, Links::kRefuse, &size));
  // Its first room is taken once, so that every later write is in place and
  // needs none (a full disk), without writing over what another run has
  // written meanwhile. A file system that cannot do this leaves it sparse.
  if (size < firstSize_ && ::fallocate(fd.get(), 0, 0, static_cast<off_t>(firstSize_)) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    ThrowFileFault("cannot make room in", path_, errno);
  Keep(fd.Release());
}

bool SharedFile::OpenToRead() {
  if (fd_ >= 0) return true;
  FoundName found{path_};
  if (!Lstat(path_, found.st)) return false;
  found.exists = true;
  Keep(OpenRegular(found, O_RDONLY, Links::kRefuse));
  readOnly_ = true;
  return true;
}

long long SharedFile::Size() {
  if (fd_ < 0) Open();
  struct stat st;
  if (::fstat(fd_, &st) != 0) ThrowFileFault("cannot examine", path_, errno);
  return static_cast<long long>(st.st_size);
}

std::string SharedFile::Read(long long offset, std::size_t count) {
  if (fd_ < 0) Open();
  return ReadPart(fd_, offset, count, offset + static_cast<long long>(count), path_);
}

void SharedFile::Write(long long offset, std::string_view bytes) {
  Open();
  if (int error = WriteAllToFile(fd_, bytes, offset)) ThrowFileFault("cannot write", path_, error);
}

void SharedFile::Reserve(long long size) {
  Open();
  if (::fallocate(fd_, 0, 0, static_cast<off_t>(size)) != 0) {
    if (errno != EOPNOTSUPP && errno != ENOSYS) ThrowFileFault("cannot make room in", path_, errno);
  }
}

void SharedFile::Sync() {
  Open();
  if (::fsync(fd_) != 0) ThrowFileFault("cannot sync", path_, errno);
}

void SharedFile::SyncData() {
  Open();
  if (::fdatasync(fd_) != 0) ThrowFileFault("cannot sync", path_, errno);
}

void SharedFile::SetAside(const std::string& asideName) {
  const std::string aside = DirectoryOf(path_) + asideName;
  if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0)
    ThrowFileFault("cannot set aside", path_ + " as " + aside, errno);
  if (fd_ >= 0) {
    ForgetOwnDescriptor(fd_);
    ::close(std::exchange(fd_, -1));
  }
  readOnly_ = false;
  Open();
}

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

}  // namespace yulden
