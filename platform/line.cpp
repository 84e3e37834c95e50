#include "platform/line.h"

namespace yulden {

LineFactory DefaultLineFactory(Clock& clock, bool negotiateTelnet) {
  // INTERNAL: the program drives the serial device itself; any other comm
  // method is the descriptor that the BBS hands over.
  return [&clock, negotiateTelnet](const LineSettings& settings) {
    return settings.handedOver ? MakeDescriptorLine(clock, negotiateTelnet) : MakeSerialLine(clock);
  };
}

}  // namespace yulden
