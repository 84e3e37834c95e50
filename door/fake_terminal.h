#pragma once

#include <deque>
#include <string>

#include "door/local_terminal.h"

namespace yulden {

// The local screen as a string of what was written, and a keyboard fed by
// the test.
class FakeTerminal : public LocalTerminal {
 public:
  void Write(std::string_view cp437) override { written.append(cp437); ++writes; }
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

  std::string written;
  int writes = 0;
  std::deque<std::string> keys;
  std::deque<std::string> lines;
  int restores = 0;
};

}  // namespace yulden
