#include "platform/case_blind_lookup.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "platform/directory_sync.h"
#include "platform/file_fault.h"
#include "platform/path_parts.h"
#include "platform/scoped_fd.h"

namespace yulden {
namespace {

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

}  // namespace

bool Lstat(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

bool ScanFor(const std::string& path, std::string& match) {
  const std::string name = FileNameOf(path);
  const int fd = OpenDirectory(DirectoryOf(path));
  if (fd < 0) return false;
  ScopedFd dir(fd);
  bool found = false;
  ReadNames(dir.get(), [&](std::string_view entry) {
    if (SameIgnoringAsciiCase(entry, name)) {
      match = entry;
      found = true;
    }
    return found;
  });
  return found;
}

FoundName Locate(const std::string& path) {
  FoundName found{path};
  if (Lstat(path, found.st)) {
    found.exists = true;
    return found;
  }
  const std::string dir = DirectoryOf(path);
  const std::string name = FileNameOf(path);
  if (name.empty()) return found;
  // The spellings that DOS and most tools write, before reading the whole
  // directory (a LORD directory can hold thousands of mail files).
  for (const std::string& spelling : {UpperAscii(name), LowerAscii(name)}) {
    if (spelling != name && Lstat(dir + spelling, found.st)) {
      found.path = dir + spelling;
      found.exists = true;
      return found;
    }
  }
  std::string match;
  if (ScanFor(path, match)) {
    found.path = dir + match;
    found.exists = Lstat(found.path, found.st);
  }
  return found;
}

FoundName LocateIn(const std::string& path, const DirectoryLook* look) {
  if (look == nullptr || !look->Covers(path)) return Locate(path);
  const std::optional<std::string> spelt = look->Spelling(path);
  // Missing when the directory was read: made under the name the program
  // writes (one made meanwhile is found by the open).
  if (!spelt) return FoundName{path};
  FoundName found{*spelt};
  found.exists = Lstat(found.path, found.st);
  return found;
}

std::string LocatePath(const std::string& path) { return Locate(path).path; }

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
  if (DirectoryOf(path) != dir_) return nullptr;
  const std::string name = FileNameOf(path);
  for (const Name& wanted : names_)
    if (SameIgnoringAsciiCase(wanted.name, name)) return &wanted;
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

bool RemoveFile(const std::string& path) {
  // The exact spelling first, as the lookup would find it.
  if (::unlink(path.c_str()) == 0) return true;
  if (errno != ENOENT) ThrowFileFault("cannot delete", path, errno);
  const std::string found = LocatePath(path);
  if (found == path) return false;
  if (::unlink(found.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  ThrowFileFault("cannot delete", found, errno);
}

}  // namespace yulden
