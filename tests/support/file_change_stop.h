#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"

namespace yulden::e2e {

// Holds a running program at one of its file changes, as a power cut or a
// kill would find it there. Attached to the program (ptrace, from a helper
// process of its own), it counts every system call that changes a file and
// returns without error, from the moment it is attached: a write to a
// regular file, an fsync or fdatasync, an open that may create or truncate,
// a link, unlink, rename, truncation or new directory. Right after the call
// that matches `where`, the program is left stopped (its next instruction
// not run) until it is released or killed.
class FileChangeStop {
 public:
  struct Where {
    Where(int n = 0, std::string callName = "", std::string file = "")
        : nth(n), call(std::move(callName)), fileName(std::move(file)) {}
    // The n-th call that matches the filters below; 0: never stop, only
    // record the calls.
    int nth = 0;
    // When not empty, only calls of this name ("write", "fsync", "linkat",
    // ...) count for `nth`.
    std::string call;
    // When not empty, only calls on a file of this name (the last part of
    // its path, in any letter case) count for `nth`.
    std::string fileName;
  };
  struct Call {
    std::string name;  // the system call
    std::string path;  // the file it changed (a rename or link: the new name)
    long long result = 0;
  };

  // Why this machine does not let a test's helper trace a program that it
  // did not start (Yama's ptrace_scope); empty when it does.
  static std::string Unavailable();

  // Returns once every later system call of `pid` is seen.
  FileChangeStop(pid_t pid, Where where);
  // A program still held goes on.
  ~FileChangeStop();
  FileChangeStop(const FileChangeStop&) = delete;
  FileChangeStop& operator=(const FileChangeStop&) = delete;

  // Waits until the program is held at its call; false when it ended first
  // or within the timeout it did not get there.
  bool WaitHeld(Timeout timeout = kGenerous);
  bool Held() const { return held_; }
  // Waits until the program has ended (or the timeout), recording on.
  bool WaitEnded(Timeout timeout = kGenerous);
  // A held program goes on; it is no longer watched.
  void Release();
  // Kills the program with SIGKILL where it stands and waits until it is
  // gone (its parent can then reap it).
  void Kill();

  // Every counted call so far, in order; the last one is where it is held.
  std::vector<Call> Calls() const;
  // The calls, one line each ("12 write .../MAIL0.DAT = 57").
  std::string Describe() const;

 private:
  // Reads the helper's reports until `want` came, the program ended or the
  // timeout passed.
  bool Await(char want, Timeout timeout);
  void Finish();

  pid_t target_ = -1;
  pid_t helper_ = -1;
  int reports_ = -1;   // read end: 'R' ready, 'H' held, 'E' program gone
  int commands_ = -1;  // write end: 'r' release, 'k' kill
  void* shared_ = nullptr;
  bool held_ = false;
  bool ended_ = false;
};

}  // namespace yulden::e2e
