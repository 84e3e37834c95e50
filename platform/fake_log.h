#pragma once

#include <string>
#include <vector>

#include "platform/diagnostic_log.h"

namespace yulden {

// The run's log caught for a test: while it lives, the fault log is a file
// in a scratch directory of its own and the system log a datagram socket
// bound there; the places before come back when it goes.
class FakeLog {
 public:
  FakeLog();
  ~FakeLog();
  FakeLog(const FakeLog&) = delete;
  FakeLog& operator=(const FakeLog&) = delete;

  // What the fault log holds ("" while nothing was written).
  std::string FaultLog() const;
  // Every datagram the system log received so far, in order.
  std::vector<std::string> SystemLog();

 private:
  std::string dir_;
  int socket_ = -1;
  LogPlaces before_;
  std::vector<std::string> received_;
};

}  // namespace yulden
