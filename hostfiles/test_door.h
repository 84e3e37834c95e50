#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "door/fake_clock.h"
#include "door/fake_line.h"
#include "door/fake_terminal.h"

namespace yulden {

// The local screen, remembering when each piece of output arrived.
class TimedTerminal : public FakeTerminal {
 public:
  explicit TimedTerminal(Clock& clock) : clock_(clock) {}
  void Write(std::string_view cp437) override {
    FakeTerminal::Write(cp437);
    log.emplace_back(clock_.Now(), std::string(cp437));
  }
  // When the first piece holding `text` was written; -1 when never.
  MonoNanos TimeOf(std::string_view text) const {
    for (const auto& [when, piece] : log)
      if (piece.find(text) != std::string::npos) return when;
    return -1;
  }

  std::vector<std::pair<MonoNanos, std::string>> log;

 private:
  Clock& clock_;
};

// A Door that was never opened, on a fake clock: its output reaches the
// local screen only.
struct TestDoor {
  FakeClock clock;
  TimedTerminal terminal{clock};
  FakeLine::Shared line;
  Door door{terminal, clock, FakeLineFactory(line)};
};

// Runs a test inside a directory and goes back afterwards (DEBUG.MUL and a
// friend's mail file lie in the current directory).
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : old_(getcwd(nullptr, 0)) {
    if (chdir(dir.c_str()) != 0) std::abort();
  }
  ~InDirectory() {
    if (chdir(old_) != 0) std::abort();
    std::free(old_);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  char* old_;
};

}  // namespace yulden
