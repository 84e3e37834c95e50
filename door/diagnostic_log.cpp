/*
 * Turns an error text and a time into one log line and appends it to DEBUG.MUL in the current
 * directory.
 */
#include "door/diagnostic_log.h"

#include <fcntl.h>
#include <unistd.h>

namespace yulden {

std::string DiagnosticLine(std::string_view errorText, const LocalDateTime& when) {
  std::string line(errorText);
  line += " Date >" + DateText(when) + " " + TimeText(when) + "\r\n";
  return line;
}

void AppendDiagnosticLog(std::string_view line) {
  int fd = ::open("DEBUG.MUL", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;  // nowhere left to tell
  std::string_view rest = line;
  while (!rest.empty()) {
    // write may take only part of the bytes, so the rest goes round again.
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace yulden
