/*
 * Asks for the file's size and answers by it: none gives false, zero bytes removal and false.
 */
#include "hostfiles/file_presence.h"

#include <optional>

#include "platform/case_blind_lookup.h"
#include "platform/file_read.h"

namespace yulden {

bool ExistsRemovingEmpty(const std::string& path) {
  std::optional<long long> size = FileSize(path);
  if (!size) return false;
  if (*size > 0) return true;
  RemoveFile(path);
  return false;
}

}  // namespace yulden
