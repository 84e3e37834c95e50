/*
 * Joins lines into CR LF text, where no lines give an empty string, and answers whether a path
 * holds any bytes, deleting an empty file.
 */
#include "hostfiles/lord_dir.h"

#include <optional>

#include "platform/case_blind_lookup.h"
#include "platform/file_read.h"

namespace yulden {

std::string CrLfText(const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

bool ExistsRemovingEmpty(const std::string& path) {
  std::optional<long long> size = FileSize(path);
  if (!size) return false;
  if (*size > 0) return true;
  RemoveFile(path);
  return false;
}

}  // namespace yulden
