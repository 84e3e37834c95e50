#pragma once

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/line.h"

namespace yulden {

// The Door console's state for the run, as the visit set it and OpenDoor
// found it.
struct DoorState {
  bool ansiEnabled = false;
  CallerCharset callerCharset = CallerCharset::kCp437;  // as the board set it
  bool callerUtf8 = false;    // set by OpenDoor: the caller gets UTF-8
  LineSettings line;          // port, speed and the rest, set by the visit
  bool portOpen = false;      // set by OpenDoor: a caller's line is open (not local)
  bool timeLimitSet = false;
  MonoNanos timeLimitEnd = 0; // monotonic: a limit past midnight still ends
};

}  // namespace yulden
