#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace yulden::e2e {

// Another run of the program in a process of its own (forked from the
// test): it does `work` and is then killed, as a run killed at that point
// would be, or it stays, holding whatever it took (its kernel locks among
// them), until Stop or the end of this object. A run that stays has done
// its work when the constructor returns; one that does not get there is
// thrown.
class OtherRun {
 public:
  enum class End { kKilled, kStays };
  OtherRun(const std::function<void()>& work, End end) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(stay_) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      work();
      if (end == End::kKilled) raise(SIGKILL);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      char c;
      while (read(stay_[0], &c, 1) < 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    char c;
    bool done = true;
    if (end == End::kKilled) {
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    } else {
      done = read(ready[0], &c, 1) == 1;
    }
    close(ready[0]);
    if (!done) {
      Stop();
      throw std::runtime_error("the other run did not do its work");
    }
  }
  ~OtherRun() { Stop(); }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;

  // Killed now, if it still runs.
  void Stop() {
    if (pid_ >= 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    for (int& fd : stay_) {
      if (fd >= 0) close(fd);
      fd = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int stay_[2] = {-1, -1};
};

}  // namespace yulden::e2e
