#pragma once

namespace yulden {

// SIGHUP and SIGTERM (and SIGINT, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM from
// outside) are remembered and taken as a lost carrier at the next safe
// point; SIGPIPE and SIGXFSZ are ignored (a write fails instead). Waits are
// interrupted so the point comes soon.
void InstallSignalHandlers();
bool HangupRequested();
void ClearHangupForTest();
// Becomes readable when SIGHUP or SIGTERM arrives, so a blocking wait that
// includes it cannot miss a signal that came just before it began; -1 until
// the handlers are installed. SystemClock's waits include it.
int SignalWakeFd();
// Empties SignalWakeFd after a wake.
void DrainSignalWake();
// Makes SignalWakeFd readable again while a hang-up is pending, for a wait
// that took the wake and leaves the hang-up to be taken later.
void RenewSignalWake();

// While one of these lives a hang-up is not taken (a lock is held, a file is
// being written).
class HangupDeferral {
 public:
  HangupDeferral();
  ~HangupDeferral();
  HangupDeferral(const HangupDeferral&) = delete;
  HangupDeferral& operator=(const HangupDeferral&) = delete;
  static bool Active();
};

}  // namespace yulden
