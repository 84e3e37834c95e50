#include "tests/support/syscall_trace.h"

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <utility>

namespace yulden::e2e {

const char* SyscallFaultName(SyscallFault fault) {
  switch (fault) {
    case SyscallFault::kKill:
      return "KILL";
    case SyscallFault::kEio:
      return "EIO";
    case SyscallFault::kEnospc:
      return "ENOSPC";
  }
  return "?";
}

std::string SyscallCut::Describe() const {
  return name + " #" + std::to_string(ordinal) + " " + SyscallFaultName(fault);
}

std::string SyscallCut::InjectExpression() const {
  const std::string how = fault == SyscallFault::kKill  ? "signal=KILL"
                          : fault == SyscallFault::kEio ? "error=EIO"
                                                        : "error=ENOSPC";
  return "inject=" + name + ":" + how + ":when=" + std::to_string(ordinal);
}

std::string StracePath() {
  for (const char* path : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

std::vector<std::string> StraceWrapper(const std::string& traceFile,
                                       const std::optional<SyscallCut>& cut) {
  // -yy: descriptors with the paths behind them; -qq: nothing of strace's
  // own on the program's standard error.
  std::vector<std::string> wrapper = {StracePath(), "-f", "-qq", "-yy", "-o", traceFile};
  if (cut) {
    wrapper.push_back("-e");
    wrapper.push_back(cut->InjectExpression());
  }
  return wrapper;
}

std::string TracedCall::Key() const {
  std::string key = name + " #" + std::to_string(ordinal);
  for (const std::string& f : files) key += " " + (f.empty() ? std::string("<D>") : f);
  return key;
}

std::vector<TracedCall> ReadTrace(const std::string& traceFile, const std::string& dir) {
  // "1234  name(args) = result", the pid only once there is more than one
  // process; signals, exits and the resumption of an unfinished call are
  // lines of their own, not calls.
  static const std::regex kCall(R"(^(?:(\d+)\s+)?([a-z_0-9]+)\((.*)$)");
  static const std::regex kWorkingDir(R"(AT_FDCWD<[^>]*>)");
  static const std::regex kAddress(R"(0x[0-9a-f]+)");
  static const std::regex kInode(R"(#\d+)");
  std::vector<TracedCall> calls;
  std::map<std::pair<int, std::string>, int> counts;
  std::ifstream in(traceFile);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, kCall)) continue;
    TracedCall call;
    call.pid = m[1].matched ? std::stoi(m[1].str()) : 0;
    call.name = m[2].str();
    call.ordinal = ++counts[{call.pid, call.name}];
    // The working directory (the LORD directory) decorates every relative
    // lookup, touching the directory or not: what counts is the path.
    std::string text = std::regex_replace(line.substr(static_cast<std::size_t>(m.position(2))),
                                          kWorkingDir, "AT_FDCWD");
    for (std::size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
      std::size_t end = at + dir.size();
      if (end < text.size() && text[end] != '/' && text[end] != '"' && text[end] != '>') {
        at = end;  // another directory whose name begins alike
        continue;
      }
      std::string file;
      if (end < text.size() && text[end] == '/')
        for (++end; end < text.size() && text[end] != '"' && text[end] != '>'; ++end)
          file += text[end];
      if (file.size() > 1 && file[0] == '#') file = "#";
      call.files.push_back(file);
      const std::string shown = file.empty() ? "<D>" : "<D>/" + file;
      text.replace(at, end - at, shown);
      at += shown.size();
    }
    text = std::regex_replace(std::regex_replace(text, kAddress, "0x"), kInode, "#");
    call.injected = text.find("(INJECTED)") != std::string::npos;
    call.unfinished = text.find("<unfinished ...>") != std::string::npos ||
                      (text.size() >= 4 && text.compare(text.size() - 4, 4, " = ?") == 0);
    call.text = std::move(text);
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace yulden::e2e
