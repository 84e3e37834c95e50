#pragma once

#include <optional>

namespace yulden {

// What names an open file: its device and inode (two descriptors with the
// same lead to the same socket, pipe, terminal or file, for instance 0 and 1
// of a program that a board runs on one connection); nothing for a
// descriptor that is not open.
struct FileIdentity {
  unsigned long long device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(int fd);

}  // namespace yulden
