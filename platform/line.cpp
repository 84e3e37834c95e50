#include "platform/line.h"

namespace yulden {

LineFactory DefaultLineFactory(Clock& clock) {
  // INTERNAL: the program drives the serial device itself; any other comm
  // method is the descriptor that the BBS hands over.
  return [&clock](const LineSettings& settings) {
    return settings.handedOver ? MakeDescriptorLine(clock) : MakeSerialLine(clock);
  };
}

}  // namespace yulden
