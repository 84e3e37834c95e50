#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

namespace yulden {

// The file layer's names. LORD directories often come from DOS, so a file
// is found without regard to ASCII letter case; a file that does not exist
// yet keeps the spelling the program writes. Every operation of the file
// layer takes such a name (a path whose last part may be spelled in any
// case) and throws std::runtime_error on failure (platform/file_fault).

// The existing file whose last path part matches `path`'s without regard to
// case (the exact spelling first, then the upper-case and the lower-case
// one), else `path` itself. The directory is read only when those miss.
std::string LocatePath(const std::string& path);

// One read of a directory for several names at once, each matched without
// regard to case as the lookup matches it (the exact spelling first, then
// the upper-case and the lower-case one, then the first other). What it
// found is how the directory stood when it was read: it serves a run that
// takes the lock of each name it trusts right after the read, so that
// nobody makes or removes that name meanwhile. The directory stays open
// while the look lasts, so that the names made since are synced through it.
class DirectoryLook {
 public:
  // Looks for `names` (last path parts) in `dir` ("" or ending in "/"),
  // read once and only when there are names to look for. A directory that
  // cannot be read holds none of them.
  DirectoryLook(std::string dir, const std::vector<std::string>& names);
  ~DirectoryLook();
  DirectoryLook(DirectoryLook&& other) noexcept;
  DirectoryLook& operator=(DirectoryLook&&) = delete;
  DirectoryLook(const DirectoryLook&) = delete;
  // Whether the read looked for the last part of `path` (and it is still
  // trusted).
  bool Covers(const std::string& path) const;
  // The path as the directory spelt it, or nothing when it held no such
  // name (only where Covers).
  std::optional<std::string> Spelling(const std::string& path) const;
  // No longer trusted for the last part of `path`.
  void Forget(const std::string& path);
  // Makes the names in the directory durable (fsync of it), as
  // SyncDirectoryOf does.
  void SyncDirectory();

 private:
  struct Name {
    std::string name;
    std::optional<std::string> found;
    int rank = 4;  // 0 the exact spelling, 1 upper case, 2 lower case, 3 another
  };
  const Name* Find(const std::string& path) const;

  std::string dir_;
  std::vector<Name> names_;
  int fd_ = -1;
};

// Removes the file, found by any spelling (the exact one first, as the
// lookup finds it); false when it was not there.
bool RemoveFile(const std::string& path);

// For the file layer's operations: a name as found in its directory, with
// what lstat told of it, so that the operations after the lookup need not
// ask again.
struct FoundName {
  std::string path;
  bool exists = false;
  struct stat st {};  // lstat's answer when it exists
};
// lstat of the name itself; false when there is none.
bool Lstat(const std::string& path, struct stat& st);
// What the lookup finds of `path` (LocatePath's answer and lstat's).
FoundName Locate(const std::string& path);
// The same, asked of `look` where it covers the name.
FoundName LocateIn(const std::string& path, const DirectoryLook* look);
// Whether the directory of `path` holds a name matching its last part
// without regard to case; the first such name in `match`. A directory that
// cannot be read holds none.
bool ScanFor(const std::string& path, std::string& match);

}  // namespace yulden
