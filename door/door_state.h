#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/line.h"

namespace yulden {

// The Door console's state for the run. All fields start as 0, false or empty.
struct DoorState {
  bool ansiEnabled = false;
  CallerCharset callerCharset = CallerCharset::kCp437;  // as the board set it
  bool callerUtf8 = false;    // set by OpenDoor: the caller gets UTF-8
  LineSettings line;          // port, speed and the rest, set by the visit
  bool localMode = false;     // set by OpenDoor: no line at all
  bool portOpen = false;      // set by OpenDoor: SerialClose is owed
  bool timeLimitSet = false;
  MonoNanos timeLimitEnd = 0; // monotonic: a limit past midnight still ends
  std::string errorText;
};

}  // namespace yulden
