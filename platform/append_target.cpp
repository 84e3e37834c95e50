#include "platform/append_target.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/file_fault.h"
#include "platform/scoped_fd.h"

namespace yulden {

AppendTarget::AppendTarget(const std::string& path, const DirectoryLook* look) {
  const FoundName found = LocateIn(path, look);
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
      fd_ = OpenRegular(FoundName{path_}, O_WRONLY | O_APPEND | O_CREAT, Links::kFollow, nullptr,
                        &made);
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
  ScopedFd fd(std::exchange(fd_, -1));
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
  const FoundName located = Locate(path);
  ScopedFd fd(OpenRegular(located, O_WRONLY, Links::kFollow));
  if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
    ThrowFileFault("cannot cut back", located.path, errno);
  CloseChecked(fd, located.path);
}

}  // namespace yulden
