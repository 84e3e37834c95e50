/*
 * Joins lines into one string, the last one ended like the rest.
 */
#include "hostfiles/crlf_text.h"

namespace yulden {

std::string CrLfText(const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace yulden
