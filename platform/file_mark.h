#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

namespace yulden {

// What tells a lock file from any other made later under the same name,
// even in the same inode: its device, its inode and the moment its bytes
// were written (to the nanosecond the file system keeps).
// The device number is kept but not compared: a file system's can change
// between mounts (a disk moved, mounted again after a power cut), while its
// inodes and times stay.
struct FileMark {
  unsigned long long device = 0, inode = 0;
  long long writtenNs = 0;
  bool operator==(const FileMark& other) const {
    return inode == other.inode && writtenNs == other.writtenNs;
  }
};
// The mark of the file at `path` itself, a name as found (a link is not
// followed); nothing when there is none.
std::optional<FileMark> MarkOf(const std::string& path);
// Told a new file's mark before the file appears under its name.
using MarkNote = std::function<void(const FileMark&)>;

// The mark that stat's answer tells.
FileMark MarkFromStat(const struct stat& st);
// Tells `note` (where there is one) the mark of the file open on `fd`.
void NoteMark(int fd, const MarkNote& note, const std::string& path);

}  // namespace yulden
