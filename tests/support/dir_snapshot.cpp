/*
 * Reads a directory tree into a map keyed by relative path, then compares two such maps by key and
 * content to list the files made, changed or removed between them.
 */
#include "tests/support/dir_snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "base/text.h"
#include "tests/support/whole_file.h"

namespace yulden::e2e {
namespace {

namespace fs = std::filesystem;

}  // namespace

DirSnapshot DirSnapshot::Of(const std::string& dir) {
  DirSnapshot snapshot;
  std::error_code ec;
  // An error ends the walk without a report, so a directory that is missing or cannot be opened
  // gives an empty snapshot.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string path = it->path().string();
    struct stat st {};
    // lstat looks at a link itself, not its target; a file that vanished after it was listed is
    // skipped.
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    File file;
    file.inode = st.st_ino;
    file.writtenNs =
        static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
    // Anything but a regular file keeps empty bytes and is compared by inode and time alone.
    if (S_ISREG(st.st_mode)) file.bytes = ReadWholeFile(path);
    snapshot.files[fs::relative(it->path(), dir).string()] = std::move(file);
  }
  return snapshot;
}

std::vector<std::string> DirSnapshot::ChangesSince(
    const DirSnapshot& before, const std::vector<std::string>& allowed,
    const std::vector<std::string>& ownPrefixes) const {
  auto exempt = [&](const std::string& name) {
    const std::string upper = UpperAscii(name);
    for (const std::string& a : allowed)
      if (UpperAscii(a) == upper) return true;
    for (const std::string& p : ownPrefixes)
      if (upper.rfind(UpperAscii(p), 0) == 0) return true;
    return false;
  };
  std::vector<std::string> changes;
  // Equality covers inode and write time too, so a file rewritten with the same bytes counts as
  // changed.
  for (const auto& [name, file] : files) {
    if (exempt(name)) continue;
    const auto was = before.files.find(name);
    if (was == before.files.end())
      changes.push_back(name + " made (" + std::to_string(file.bytes.size()) + " bytes)");
    else if (!(was->second == file))
      changes.push_back(name + " changed");
  }
  for (const auto& [name, file] : before.files)
    if (!exempt(name) && files.find(name) == files.end()) changes.push_back(name + " removed");
  return changes;
}

}  // namespace yulden::e2e
