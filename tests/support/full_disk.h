#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace yulden::e2e {

// Whether `operation` fails with std::runtime_error in a child whose files
// may not grow past 20 bytes, as on a full disk.
inline bool FailsWithFilesCappedAt20Bytes(const std::function<void()>& operation) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{20, 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      operation();
    } catch (const std::runtime_error&) {
      _exit(0);
    }
    _exit(1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace yulden::e2e
