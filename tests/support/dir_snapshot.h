#pragma once

#include <map>
#include <string>
#include <vector>

namespace yulden::e2e {

// Every file under a directory (its subdirectories too), by its path
// relative to it: the bytes, the inode and the write time.
struct DirSnapshot {
  struct File {
    std::string bytes;
    unsigned long long inode = 0;
    long long writtenNs = 0;
    bool operator==(const File&) const = default;
  };
  std::map<std::string, File> files;

  static DirSnapshot Of(const std::string& dir);
  // The files that differ from `before` (made, changed, removed), one line
  // each ("PLAYER.DAT changed"), but for the names `allowed` (compared
  // without regard to case) and names beginning with one of `ownPrefixes`.
  std::vector<std::string> ChangesSince(const DirSnapshot& before,
                                        const std::vector<std::string>& allowed = {},
                                        const std::vector<std::string>& ownPrefixes = {}) const;
};

}  // namespace yulden::e2e
