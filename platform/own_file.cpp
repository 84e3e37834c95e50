#include "platform/own_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/case_blind_lookup.h"
#include "platform/fd_io.h"
#include "platform/file_fault.h"
#include "platform/file_open.h"
#include "platform/file_read.h"
#include "platform/scoped_fd.h"

namespace yulden {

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
    const FoundName found = Locate(path_);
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
  if (int error = WriteAllToFile(Open(), bytes, offset))
    ThrowFileFault("cannot write", path_, error);
  size_ = std::max(size_, offset + static_cast<long long>(bytes.size()));
}

void OwnFile::Sync() {
  if (::fsync(Open()) != 0) ThrowFileFault("cannot sync", path_, errno);
}

void OwnFile::Close() {
  if (fd_ < 0) return;
  ScopedFd fd(std::exchange(fd_, -1));
  CloseChecked(fd, path_);
}

void WriteAt(const std::string& path, long long offset, std::string_view bytes) {
  OwnFile file(path);
  file.WriteAt(offset, bytes);
  file.Close();
}

}  // namespace yulden
