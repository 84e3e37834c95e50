#include "platform/diagnostic_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "base/text.h"
#include "platform/fd_io.h"

namespace yulden {

std::string DiagnosticLine(std::string_view errorText, const LocalDateTime& when) {
  // Texts from files may hold any byte; the log holds none that a terminal
  // showing it would take as a command.
  std::string line = VisibleControls(errorText);
  line += " Date >" + DateText(when) + " " + TimeText(when) + "\r\n";
  return line;
}

void AppendDiagnosticLog(std::string_view line) {
  int fd = ::open("DEBUG.MUL", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;  // nowhere left to tell
  WriteAll(fd, line);
  ::close(fd);
}

}  // namespace yulden
