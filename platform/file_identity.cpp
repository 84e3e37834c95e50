/*
 * Turns an open descriptor into its device and inode pair through fstat; a negative or closed one
 * gives nullopt.
 */
#include "platform/file_identity.h"

#include <sys/stat.h>

namespace yulden {

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino)};
}

}  // namespace yulden
