#pragma once

#include <string>

namespace yulden {

// A directory opened to be read or synced: `dir` is "" for the current one,
// else ends in "/". -1 (errno set) when it cannot be opened.
int OpenDirectory(const std::string& dir);
// The directory that holds `path` opened so.
int OpenDirectoryOf(const std::string& path);

// Makes the names in the directory open on `fd` durable (fsync); a
// directory that cannot be synced (some file systems refuse) keeps its
// names as the file system does. Another failure is thrown, naming `path`.
void SyncDirectoryFd(int fd, const std::string& path);
// Makes the names in the directory of `path` durable (fsync of the
// directory); a failure is thrown.
void SyncDirectoryOf(const std::string& path);

}  // namespace yulden
