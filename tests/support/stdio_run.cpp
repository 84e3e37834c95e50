/*
 * Starts a copy of the program with descriptors 0 and 1 on a socket, a pseudo-terminal or two
 * pipes, and acts as the caller at the other end. The constructor sets up the connection and
 * forks. ReadUntil and Wait both run Pump, which gathers the caller's text, standard error and the
 * exit status in one loop. Text is kept from the start of the run and searched as a whole, so
 * ReadUntil also finds what came before the call.
 */
#include "tests/support/stdio_run.h"
#include "tests/support/child_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace yulden::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using child_start::CloseFd;
using child_start::Fail;
using child_start::Pointers;

}  // namespace

const char* StdioRun::Name(Connection connection) {
  switch (connection) {
    case Connection::kSocket: return "a socket";
    case Connection::kTerminal: return "a pseudo-terminal";
    case Connection::kPipePair: return "a pipe pair";
  }
  return "";
}

StdioRun::StdioRun(const LordDir& dir, Connection connection, std::vector<std::string> args,
                   std::vector<std::string> env)
    : connection_(connection) {
  // Without this, writing to a program that has gone would kill the test process; now write fails
  // and SendKeys returns. The setting holds for the whole process and passes through fork and
  // exec, so the child undoes it below.
  signal(SIGPIPE, SIG_IGN);
  const std::string program = dir.File("yulden");
  std::filesystem::copy_file(YULDEN_BIN, program,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  std::vector<std::string> argTexts = {program};
  argTexts.insert(argTexts.end(), args.begin(), args.end());
  std::vector<std::string> envTexts = {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C",
                                       "HOME=" + dir.Path(), "YULDEN_BBS_NAME=Test BBS"};
  // The environment is built from scratch, so the time zone and the sanitizers' options have to be
  // carried over by name.
  for (const char* keep : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep)) envTexts.push_back(std::string(keep) + "=" + value);
  }
  envTexts.insert(envTexts.end(), env.begin(), env.end());
  std::vector<char*> argv = Pointers(argTexts);
  std::vector<char*> envp = Pointers(envTexts);

  // The program's descriptors 0 and 1, close on exec until moved there.
  int childIn = -1, childOut = -1;
  switch (connection) {
    case Connection::kSocket: {
      int sv[2];
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) Fail("socketpair");
      // One descriptor serves both directions here and for the terminal. Code that closes it
      // compares the two members, so that it is closed once.
      toProgram_ = fromProgram_ = sv[0];
      childIn = childOut = sv[1];
      break;
    }
    case Connection::kTerminal: {
      const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      char name[128];
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
          ptsname_r(master, name, sizeof name) != 0) {
        Fail("openpt");
      }
      toProgram_ = fromProgram_ = master;
      childIn = childOut = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (childIn < 0) Fail("open the pseudo-terminal");
      // The test keeps its own descriptor of the slave, as childIn is closed after the fork. The
      // modes are saved before the program can change them, for TerminalRestored to compare.
      slave_ = fcntl(childIn, F_DUPFD_CLOEXEC, 3);
      tcgetattr(slave_, &saved_);
      break;
    }
    case Connection::kPipePair: {
      int in[2], out[2];
      if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Fail("pipe2");
      childIn = in[0];
      toProgram_ = in[1];
      fromProgram_ = out[0];
      childOut = out[1];
      break;
    }
  }
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) Fail("pipe2");
  stderr_ = err[0];
  // Pump can then read without blocking. On a socket or terminal this covers writing as well,
  // which is why SendKeys retries on EAGAIN.
  fcntl(fromProgram_, F_SETFL, O_NONBLOCK);
  fcntl(stderr_, F_SETFL, O_NONBLOCK);
  const std::string cwd = dir.Path();

  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // Async-signal-safe calls only, up to exec.
    const int srcIn = fcntl(childIn, F_DUPFD_CLOEXEC, 200);
    const int srcOut = fcntl(childOut, F_DUPFD_CLOEXEC, 200);
    const int srcErr = fcntl(err[1], F_DUPFD_CLOEXEC, 200);
    if (srcIn < 0 || srcOut < 0 || srcErr < 0 || dup2(srcIn, 0) < 0 || dup2(srcOut, 1) < 0 ||
        dup2(srcErr, 2) < 0 || chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    // A blocked signal mask survives exec, so the program is given an empty one.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The test must drop the program's ends: while it held the write end of a pipe itself, reading
  // the other end would never give end of file.
  close(childIn);
  if (childOut != childIn) close(childOut);
  close(err[1]);
}

StdioRun::~StdioRun() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (toProgram_ != fromProgram_) CloseFd(toProgram_);
  CloseFd(fromProgram_);
  CloseFd(stderr_);
  CloseFd(slave_);
}

// The flag words and control characters are compared, but not the line speeds. Without a terminal
// there is nothing to restore, and the answer is true.
bool StdioRun::TerminalRestored() const {
  if (slave_ < 0) return true;
  termios now{};
  tcgetattr(slave_, &now);
  return now.c_iflag == saved_.c_iflag && now.c_oflag == saved_.c_oflag &&
         now.c_cflag == saved_.c_cflag && now.c_lflag == saved_.c_lflag &&
         std::memcmp(now.c_cc, saved_.c_cc, sizeof now.c_cc) == 0;
}

void StdioRun::SendKeys(std::string_view bytes) {
  while (!bytes.empty() && toProgram_ >= 0) {
    const ssize_t n = write(toProgram_, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // the program is gone
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void StdioRun::HangUp() {
  if (connection_ == Connection::kPipePair) {
    // The program reads end of file on descriptor 0, while its output can still be collected.
    CloseFd(toProgram_);
    return;
  }
  if (connection_ == Connection::kSocket) shutdown(fromProgram_, SHUT_RDWR);
  CloseFd(fromProgram_);
  // The member held the same number as the closed descriptor; -1 makes SendKeys stop instead of
  // writing to whatever gets that number next.
  toProgram_ = -1;
}

bool StdioRun::Pump(std::string_view text, Timeout timeout, bool untilEnd) {
  const auto deadline = Clock::now() + timeout;
  char buf[65536];
  for (;;) {
    if (!untilEnd && text_.find(text) != std::string::npos) return true;
    if (!ended_) {
      int status = 0;
      // The exit is looked for before reading, so output written just before it is still collected
      // in this round or the next ones.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    pollfd fds[2] = {{fromProgram_, POLLIN, 0}, {stderr_, POLLIN, 0}};
    const int ready = poll(fds, 2, ended_ ? 0 : 20);
    bool got = false;
    for (pollfd& p : fds) {
      if (ready <= 0 || p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        // A pseudo-terminal's master reads EIO once the program has gone.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          // End of output alone does not close the connection's descriptor; that waits until the
          // exit has been seen.
          if (p.fd == stderr_) {
            CloseFd(stderr_);
          } else if (ended_) {
            if (toProgram_ == fromProgram_) toProgram_ = -1;
            CloseFd(fromProgram_);
          }
        }
        continue;
      }
      got = true;
      if (p.fd == stderr_) {
        errors_.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      std::string bytes;
      for (ssize_t i = 0; i < n; ++i) {
        const char c = buf[i];
        if (connection_ == Connection::kSocket && static_cast<unsigned char>(c) == 255) {
          // The first 255 of a pair is dropped and the second kept, so 255 255 gives one 255. iac_
          // is a member because a pair may be split between two reads.
          iac_ = !iac_;
          if (iac_) continue;
        }
        bytes += c;
      }
      text_ += bytes;
      screen_.Feed(bytes);
    }
    // A round after the exit that read nothing means that the output is drained, which is what
    // Wait asks for.
    if (ended_ && !got) return !untilEnd ? text_.find(text) != std::string::npos : true;
    if (Clock::now() >= deadline) return false;
  }
}

bool StdioRun::ReadUntil(std::string_view text, Timeout timeout) {
  return Pump(text, timeout, false);
}

int StdioRun::Wait(Timeout timeout) {
  if (!Pump("", timeout, true)) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // The destructor then leaves the reaped pid alone. exitCode_ is still -1 if no exit was seen,
    // so a later Wait returns -1 too.
    ended_ = true;
    return -1;
  }
  return exitCode_;
}

std::string StdioRun::Describe() const {
  return "caller screen:\n" + screen_.Dump() + "stderr:\n" + errors_;
}

}  // namespace yulden::e2e
