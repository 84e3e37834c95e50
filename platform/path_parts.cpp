/*
 * Splits a path at its last '/', which stays with the directory, so joining the two parts gives
 * the path back.
 */
#include "platform/path_parts.h"

namespace yulden {

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  return path.substr(slash + 1);
}

}  // namespace yulden
