#include "platform/line_factory.h"

#include <sys/stat.h>
#include <unistd.h>

namespace yulden {

std::unique_ptr<Line> MakeHandedOverLine(Clock& clock, const LineSettings& settings,
                                         bool negotiateTelnet) {
  const int fd = settings.descriptor;
  struct stat st {};
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode))
    return MakeSocketLine(clock, negotiateTelnet);
  if (fd >= 0 && isatty(fd) == 1) return MakeTerminalLine(clock);
  return MakePipeLine(clock);
}

LineFactory DefaultLineFactory(Clock& clock, bool negotiateTelnet) {
  // INTERNAL: the program drives the serial device itself; any other comm
  // method is the descriptor that the BBS hands over.
  return [&clock, negotiateTelnet](const LineSettings& settings) {
    if (!settings.handedOver) return MakeSerialLine(clock);
    return MakeHandedOverLine(clock, settings, negotiateTelnet);
  };
}

}  // namespace yulden
