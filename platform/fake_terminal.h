#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/local_terminal.h"

namespace yulden {

// The local screen as a string of what was written, and a keyboard fed by
// the test. Given a clock, it also notes when each piece was written.
class FakeTerminal : public LocalTerminal {
 public:
  explicit FakeTerminal(Clock* clock = nullptr) : clock_(clock) {}

  void Write(std::string_view cp437) override {
    written.append(cp437);
    ++writes;
    if (clock_ != nullptr) log.emplace_back(clock_->Now(), std::string(cp437));
  }
  std::string ReadKey() override {
    if (keys.empty()) return "";
    std::string k = keys.front();
    keys.pop_front();
    return k;
  }
  int WaitFd() const override { return -1; }
  bool ReadLine(std::string& line) override {
    if (lines.empty()) return false;
    line = lines.front();
    lines.pop_front();
    return true;
  }
  void Restore() override { ++restores; }

  // When the first piece holding `text` was written; -1 when never.
  MonoNanos TimeOf(std::string_view text) const {
    for (const auto& [when, piece] : log)
      if (piece.find(text) != std::string::npos) return when;
    return -1;
  }

  std::string written;
  int writes = 0;
  std::deque<std::string> keys;
  std::deque<std::string> lines;
  int restores = 0;
  std::vector<std::pair<MonoNanos, std::string>> log;

 private:
  Clock* clock_;
};

// A local screen and keyboard that show and give nothing, for benchmarks and
// fuzz targets that need a Door but no screen.
class QuietTerminal : public LocalTerminal {
 public:
  void Write(std::string_view) override {}
  std::string ReadKey() override { return ""; }
  int WaitFd() const override { return -1; }
  bool ReadLine(std::string&) override { return false; }
  void Restore() override {}
};

}  // namespace yulden
