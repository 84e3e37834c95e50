#include "platform/exclusive_create.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/case_blind_lookup.h"
#include "platform/fd_io.h"
#include "platform/file_fault.h"
#include "platform/file_read.h"
#include "platform/path_parts.h"
#include "platform/private_name.h"
#include "platform/scoped_fd.h"
#include "platform/unnamed_file.h"

namespace yulden {
namespace {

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
    ThrowFileFault("cannot create", path, errno);
  }
  ScopedFd owned(fd);
  try {
    // Created here with O_EXCL and O_NOFOLLOW: a regular file of its own.
    if (int error = WriteAllToFile(owned.get(), bytes)) ThrowFileFault("cannot write", path, error);
    NoteMark(owned.get(), note, path);
    CloseChecked(owned, path);
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  return true;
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

}  // namespace

bool CreateExclusive(const std::string& path, std::string_view bytes, const MarkNote& note) {
  // Held already, under this spelling or another: the directory tells at
  // once (a missing name would be read for anyway).
  std::string match;
  if (FileNameOf(path).empty() || ScanFor(path, match)) return false;
  // The file appears with its bytes already in it: it is written under a
  // private name and then linked in place, which fails if the name exists.
  // A file that showed up empty for a moment would count as no file at all.
  if (std::optional<bool> made = LinkInUnnamed(path, bytes, note)) return *made;
  std::string temp = PrivateName(path);
  WriteNewFile(temp, bytes, true, note);
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return true;
  }
  int error = errno;
  ::unlink(temp.c_str());
  if (error == EEXIST) return false;
  if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EMLINK)
    ThrowFileFault("cannot create", path, error);
  // A file system without hard links (a DOS one, say): create in place.
  return WriteNewFile(path, bytes, false, note);
}

bool RemoveIfHolding(const std::string& path, std::string_view bytes) {
  const std::string temp = PrivateName(path);
  if (::rename(path.c_str(), temp.c_str()) != 0) {
    if (errno == ENOENT) return false;
    ThrowFileFault("cannot move", path, errno);
  }
  const std::optional<std::string> held = ReadFilePart(temp, 0, bytes.size() + 1);
  if (held && *held == bytes) {
    ::unlink(temp.c_str());
    return true;
  }
  // Not the file that was to go: back under its name, unless yet another
  // was made there meanwhile.
  const bool back = ::link(temp.c_str(), path.c_str()) == 0;
  const int error = errno;
  ::unlink(temp.c_str());
  if (!back && error != EEXIST) ThrowFileFault("cannot put back", path, error);
  return false;
}

}  // namespace yulden
