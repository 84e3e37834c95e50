#pragma once

#include <optional>
#include <string>
#include <vector>

namespace yulden::e2e {

// How strace makes a cut system call fail: the program is killed as the
// call begins, or the call is not made and returns the error.
enum class SyscallFault { kKill, kEio, kEnospc };
const char* SyscallFaultName(SyscallFault fault);

// The `ordinal`-th call (from 1) of the system call `name` in the program's
// process, as strace's when= counts them: every call of that name, whatever
// it touches.
struct SyscallCut {
  std::string name;
  int ordinal = 0;
  SyscallFault fault = SyscallFault::kKill;

  // "write #52 KILL"
  std::string Describe() const;
  // strace's -e inject= expression.
  std::string InjectExpression() const;
};

// The path of strace, empty when it is not installed.
std::string StracePath();

// A RunOptions::wrapper: strace following every process of the run,
// writing each call with the paths behind its descriptors to `traceFile`,
// and making `cut` fail when it is given.
std::vector<std::string> StraceWrapper(const std::string& traceFile,
                                       const std::optional<SyscallCut>& cut = std::nullopt);

// One system call as strace wrote it.
struct TracedCall {
  int pid = 0;
  std::string name;
  int ordinal = 0;   // among the calls of that name in its process, from 1
  std::string text;  // the line, `dir` written as <D> and the numbers that
                     // differ from run to run (addresses, inodes) left out
  // The files of `dir` that the call names by path or descriptor, in the
  // order named ("" for the directory itself, "#" for a file without a name).
  std::vector<std::string> files;
  bool injected = false;    // strace made it fail
  bool unfinished = false;  // it never returned: the process was killed in it

  // Names a file of the directory (the start of the run itself, execve, is
  // strace's and not counted).
  bool TouchesDir() const { return !files.empty() && name != "execve"; }
  // The call and what it touches: equal for the same call in two runs.
  std::string Key() const;
};

// The calls of a trace written by StraceWrapper, in order. `dir` is the
// directory whose files are looked for.
std::vector<TracedCall> ReadTrace(const std::string& traceFile, const std::string& dir);

}  // namespace yulden::e2e
