#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/environment.h"

namespace yulden {

// Surroundings that a test sets up: variables, a host name, a current
// directory, the executable files that exist and the running program's file.
class FakeEnvironment : public Environment {
 public:
  std::optional<std::string> Variable(const std::string& name) override {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  std::string HostName() override { return hostName; }
  std::string CurrentDir() override { return currentDir; }
  bool IsExecutableFile(const std::string& path) override { return executables.count(path) != 0; }
  std::string RunningProgramPath() override { return runningProgram; }

  std::map<std::string, std::string> variables;
  std::string hostName = "bbs-host";
  std::string currentDir = "/";
  std::set<std::string> executables;
  std::string runningProgram;
};

}  // namespace yulden
