/*
 * Reads files by a name looked up without regard to case, whole or in part. The path functions
 * locate the name, open it through OpenRegular and pass the descriptor to ReadPart with the size
 * taken at the open, which bounds what is read. A missing file gives nothing from FileSize and
 * ReadFilePart, but is a thrown fault in ReadWholeFile.
 */
#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/case_blind_lookup.h"
#include "platform/file_fault.h"
#include "platform/file_open.h"
#include "platform/scoped_fd.h"

namespace yulden {

std::string ReadPart(int fd, long long offset, std::size_t count, long long size,
                     const std::string& path) {
  if (offset < 0) throw std::runtime_error("cannot read " + path + " before its start");
  const long long left = std::max(0LL, size - offset);
  // Cut before the buffer is made, so a huge count costs no memory: size 6, offset 4 and count 10
  // leave 2 bytes, and an offset of 10 leaves 0.
  if (static_cast<unsigned long long>(left) < count) count = static_cast<std::size_t>(left);
  std::string bytes(count, '\0');
  std::size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(fd, bytes.data() + got, count - got,
                        static_cast<off_t>(offset + static_cast<long long>(got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowFileFault("cannot read", path, errno);
    }
    // The file has shrunk since it was opened; the resize below drops the zero bytes that were
    // never filled.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

std::optional<long long> FileSize(const std::string& path) {
  const FoundName found = Locate(path);
  struct stat st;
  if (!found.exists || !StatFound(found, st)) return std::nullopt;
  return static_cast<long long>(st.st_size);
}

std::string ReadWholeFile(const std::string& path) {
  const FoundName found = Locate(path);
  long long size = 0;
  ScopedFd fd(OpenRegular(found, O_RDONLY, Links::kFollow, &size));
  // As much as it held when it was opened.
  return ReadPart(fd.get(), 0, static_cast<std::size_t>(size), size, found.path);
}

std::optional<std::string> ReadFilePart(const std::string& path, long long offset,
                                        std::size_t count) {
  const FoundName found = Locate(path);
  struct stat st;
  // A link to a missing file counts as no file here too.
  if (!found.exists || !StatFound(found, st)) return std::nullopt;
  long long size = 0;
  ScopedFd fd(OpenRegular(found, O_RDONLY, Links::kFollow, &size));
  return ReadPart(fd.get(), offset, count, size, found.path);
}

}  // namespace yulden
