#pragma once

#include <string>

namespace yulden {

struct RunContext;

// The one line each visit leaves in the system log (information priority,
// tag "yulden", after the node): the player, whether it was the day's first
// visit or a repeat, and what was paid or why nothing was. It changes no
// screen and no file; DEBUG.MUL stays the log of faults.
class VisitLog {
 public:
  // How far the visit came.
  enum class Stage {
    kStarted,  // before the day was looked up
    kFirst,    // a first visit, before its pay-out
    kRepeat,   // a repeat visit: nothing is paid
    kPaying,   // a first visit's pay-out has begun
    kPaid,     // a first visit's pay-out is done
  };

  explicit VisitLog(const RunContext& run) : run_(run) {}
  // Sends the line for the stage reached, on every way out of the visit:
  // its end, a hang-up, the time limit, a signal or a fault.
  ~VisitLog();
  VisitLog(const VisitLog&) = delete;
  VisitLog& operator=(const VisitLog&) = delete;

  void Reached(Stage stage) { stage_ = stage; }

 private:
  const RunContext& run_;
  Stage stage_ = Stage::kStarted;
};

// The line's text for `run` at `stage`, e.g. "player 3 Ann: first visit;
// paid 150 gold, 2 charm, a present for Bob" (the node comes first, from the
// log's source).
std::string VisitLogText(const RunContext& run, VisitLog::Stage stage);

}  // namespace yulden
