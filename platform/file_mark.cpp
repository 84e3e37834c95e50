/*
 * Builds marks from stat results, taken from an open descriptor or from a name, with the
 * modification time folded into one nanosecond count.
 */
#include "platform/file_mark.h"

#include <cerrno>

#include "platform/file_fault.h"

namespace yulden {

FileMark MarkFromStat(const struct stat& st) {
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

void NoteMark(int fd, const MarkNote& note, const std::string& path) {
  if (!note) return;
  struct stat st;
  if (::fstat(fd, &st) != 0) ThrowFileFault("cannot examine", path, errno);
  note(MarkFromStat(st));
}

std::optional<FileMark> MarkOf(const std::string& path) {
  struct stat st;
  // Any lstat failure gives nothing, not only a missing file.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return MarkFromStat(st);
}

}  // namespace yulden
