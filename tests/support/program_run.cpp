#include "tests/support/program_run.h"
#include "tests/support/child_start.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace yulden::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using child_start::CloseFd;
using child_start::Fail;
using child_start::Pointers;

bool WantsUtf8(const std::vector<std::string>& env) {
  for (const std::string& e : env) {
    if ((e.rfind("LANG=", 0) == 0 || e.rfind("LC_ALL=", 0) == 0 ||
         e.rfind("LC_CTYPE=", 0) == 0) &&
        (e.find("UTF-8") != std::string::npos || e.find("utf8") != std::string::npos)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> ChildEnvironment(const RunOptions& options, const LordDir& dir) {
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "LANG=C",
                                  "HOME=" + dir.Path(), "YULDEN_BBS_NAME=" + options.bbsName};
  for (const char* keep : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
  }
  for (const std::string& extra : options.env) {
    std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(extra);
  }
  return env;
}

void WriteAll(int fd, std::string_view bytes, bool socket) {
  while (!bytes.empty()) {
    ssize_t n = socket ? send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                       : write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) return;  // the program is gone: what it did not take is lost
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

ProgramRun::ProgramRun(const LordDir& dir, RunOptions options)
    : options_(std::move(options)),
      callerScreen_(options_.callerUtf8 ? VtermScreen::Input::kUtf8 : VtermScreen::Input::kCp437),
      localScreen_(WantsUtf8(options_.env) ? VtermScreen::Input::kUtf8
                                           : VtermScreen::Input::kCp437) {
  // A write to a line or keyboard the program has closed must not end the test.
  signal(SIGPIPE, SIG_IGN);

  std::string programPath = dir.File(options_.programName);
  if (!options_.programInPlace) {
    std::filesystem::copy_file(options_.program, programPath,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(programPath, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
  }

  std::vector<std::string> argTexts = options_.wrapper;
  argTexts.push_back(programPath);
  argTexts.insert(argTexts.end(), options_.args.begin(), options_.args.end());
  std::vector<std::string> envTexts = ChildEnvironment(options_, dir);
  std::vector<char*> argv = Pointers(argTexts);
  std::vector<char*> envp = Pointers(envTexts);

  // Descriptors for the child: line, stdin, stdout, stderr. All close on exec
  // until the child moves them to their numbers.
  int childLine = -1;
  if (options_.lineFd >= 0) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) Fail("socketpair");
    line_ = sv[0];
    childLine = sv[1];
    fcntl(line_, F_SETFL, O_NONBLOCK);
  } else if (options_.deviceMaster >= 0) {
    line_ = options_.deviceMaster;
    options_.deviceMaster = -1;
    fcntl(line_, F_SETFD, FD_CLOEXEC);
    fcntl(line_, F_SETFL, O_NONBLOCK);
    // The device's own side, to see how much input the program has taken.
    childLine_ = open(ptsname(line_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (childLine_ < 0) Fail("open the device");
    device_ = true;
  }
  int childIn = -1;
  switch (options_.keyboard) {
    case RunOptions::Keyboard::kNull:
      childIn = open("/dev/null", O_RDONLY | O_CLOEXEC);
      break;
    case RunOptions::Keyboard::kPipe: {
      int p[2];
      if (pipe2(p, O_CLOEXEC) != 0) Fail("pipe2");
      childIn = p[0];
      keyboard_ = p[1];
      break;
    }
    case RunOptions::Keyboard::kPty: {
      keyboard_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (keyboard_ < 0 || grantpt(keyboard_) != 0 || unlockpt(keyboard_) != 0) Fail("openpt");
      // ptsname_r: runs started from several threads at once must each get
      // the name of their own terminal.
      char slaveName[128];
      if (ptsname_r(keyboard_, slaveName, sizeof slaveName) != 0) Fail("ptsname_r");
      ptySlave_ = open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (ptySlave_ < 0) Fail("open pty slave");
      tcgetattr(ptySlave_, &savedModes_);
      childIn = fcntl(ptySlave_, F_DUPFD_CLOEXEC, 3);
      break;
    }
  }
  if (childIn < 0) Fail("keyboard");
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) Fail("pipe2");
  stdout_ = out[0];
  stderrFd_ = err[0];
  fcntl(stdout_, F_SETFL, O_NONBLOCK);
  if (options_.localScreenTakesNothing) {
    // As small as a pipe gets, filled up; the child's first write blocks.
    fcntl(out[1], F_SETPIPE_SZ, 4096);
    fcntl(out[1], F_SETFL, O_NONBLOCK);
    const std::string fill(4096, '.');
    while (write(out[1], fill.data(), fill.size()) > 0) {
    }
    fcntl(out[1], F_SETFL, 0);
    unreadStdout_ = stdout_;
    stdout_ = -1;
  }
  fcntl(stderrFd_, F_SETFL, O_NONBLOCK);

  const int lineTarget = options_.lineFd;
  const std::string cwd = options_.currentDir.empty() ? dir.Path() : options_.currentDir;
  const long fileSizeLimit = options_.fileSizeLimit;
  const uid_t user = options_.user;
  const gid_t group = options_.group;
  const long maxFd = std::min(sysconf(_SC_OPEN_MAX), 4096L);

  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    // Only async-signal-safe calls from here to exec. First lift every source
    // above the target numbers so no dup2 overwrites another source.
    int srcIn = fcntl(childIn, F_DUPFD_CLOEXEC, 200);
    int srcOut = fcntl(out[1], F_DUPFD_CLOEXEC, 200);
    int srcErr = fcntl(err[1], F_DUPFD_CLOEXEC, 200);
    int srcLine = childLine >= 0 ? fcntl(childLine, F_DUPFD_CLOEXEC, 200) : -1;
    if (srcIn < 0 || srcOut < 0 || srcErr < 0 || dup2(srcIn, 0) < 0 || dup2(srcOut, 1) < 0 ||
        dup2(srcErr, 2) < 0) {
      _exit(126);
    }
    if (srcLine >= 0 && dup2(srcLine, lineTarget) < 0) _exit(126);
    for (int fd = 3; fd < maxFd; ++fd) {
      if (fd != lineTarget) close(fd);
    }
    // Signals at their default actions, as a BBS starts the program: a
    // write past the file-size limit (SIGXFSZ) kills a program that does not
    // see to it itself.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &dfl, nullptr);
    sigaction(SIGXFSZ, &dfl, nullptr);
    if (fileSizeLimit > 0) {
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (user != static_cast<uid_t>(-1)) {
      if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(126);
    }
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  close(childIn);
  close(out[1]);
  close(err[1]);
  if (childLine >= 0) childLine_ = childLine;  // kept to see how much of the input the program has taken
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

ProgramRun::~ProgramRun() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  CloseFd(pidFd_);
  CloseFd(line_);
  CloseFd(childLine_);
  CloseFd(stdout_);
  CloseFd(unreadStdout_);
  CloseFd(stderrFd_);
  CloseFd(keyboard_);
  CloseFd(ptySlave_);
}

void ProgramRun::SendKeys(std::string_view bytes) {
  if (line_ >= 0) WriteAll(line_, bytes, !device_);
}

void ProgramRun::SendLocalKeys(std::string_view bytes) {
  if (keyboard_ >= 0) WriteAll(keyboard_, bytes, false);
}

void ProgramRun::CloseKeyboard() {
  if (options_.keyboard == RunOptions::Keyboard::kPipe) CloseFd(keyboard_);
}

void ProgramRun::CloseLine() {
  if (line_ < 0) return;
  // Take in what was sent before the hang-up, then hang up.
  Pump([] { return false; }, Clock::now());
  if (!device_) shutdown(line_, SHUT_RDWR);
  CloseFd(line_);
}

void ProgramRun::StopReadingUntilTheLineIsFull() {
  if (childLine_ < 0 || device_) return;
  Pump([] { return false; }, Clock::now());
  stopped_ = true;
  // What goes through our copy of the program's end fills the same queue
  // as the program's sends; MSG_DONTWAIT leaves the shared descriptor's
  // flags alone.
  const std::string filler(4096, '\0');
  while (send(childLine_, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0) {
  }
}

void ProgramRun::Kill(int signal) {
  if (!ended_) kill(pid_, signal);
}

void ProgramRun::Reap(bool block) {
  if (ended_) return;
  int status = 0;
  rusage usage {};
  pid_t r;
  do {
    r = wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  ended_ = true;
  peakMemoryKib_ = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exitCode_ = 128 + WTERMSIG(status);
  }
}

void ProgramRun::TakeCaller(std::string_view bytes) {
  callerBytes_.append(bytes);
  if (device_) {
    callerText_.append(bytes);
    callerScreen_.Feed(bytes);
    return;
  }
  // Telnet commands out: IAC IAC is a 255, IAC SB ... IAC SE and IAC verb
  // option and IAC command are dropped.
  enum { kData, kIac, kOption, kSub, kSubIac };
  std::string text;
  for (unsigned char b : bytes) {
    switch (telnetState_) {
      case kData:
        if (b == 255) telnetState_ = kIac; else text += static_cast<char>(b);
        break;
      case kIac:
        if (b == 255) { text += static_cast<char>(b); telnetState_ = kData; }
        else if (b == 250) telnetState_ = kSub;
        else if (b >= 251) telnetState_ = kOption;
        else telnetState_ = kData;
        break;
      case kOption:
        telnetState_ = kData;
        break;
      case kSub:
        if (b == 255) telnetState_ = kSubIac;
        break;
      case kSubIac:
        telnetState_ = b == 240 ? kData : kSub;
        break;
    }
  }
  callerText_ += text;
  callerScreen_.Feed(text);
}

bool ProgramRun::Pump(const std::function<bool()>& done, Clock::time_point deadline) {
  char buf[65536];
  for (;;) {
    if (done()) return true;
    if (ended_ && stdout_ < 0 && stderrFd_ < 0) {
      // Nothing more can come but what is still queued on the line.
      if (line_ >= 0 && !stopped_) {
        ssize_t got;
        while ((got = read(line_, buf, sizeof buf)) > 0) {
          TakeCaller(std::string_view(buf, static_cast<std::size_t>(got)));
        }
      }
      return done();
    }
    pollfd fds[4];
    int n = 0;
    int* sources[3] = {&line_, &stdout_, &stderrFd_};
    for (int* s : sources) {
      if (*s >= 0 && !(s == &line_ && stopped_)) fds[n++] = {*s, POLLIN, 0};
    }
    if (pidFd_ >= 0 && !ended_) fds[n++] = {pidFd_, POLLIN, 0};
    auto now = Clock::now();
    int waitMs = 0;
    if (now < deadline) {
      waitMs = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    }
    if (pidFd_ < 0 && !ended_) waitMs = std::min(waitMs, 20);  // no pidfd: look again soon
    int ready = poll(fds, static_cast<nfds_t>(n), waitMs);
    if (ready < 0 && errno != EINTR) Fail("poll");
    for (int i = 0; i < n && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == pidFd_) {
        Reap(true);
        continue;
      }
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        std::string_view bytes(buf, static_cast<std::size_t>(got));
        if (fds[i].fd == line_) {
          TakeCaller(bytes);
        } else if (fds[i].fd == stdout_) {
          local_.append(bytes);
          localScreen_.Feed(bytes);
        } else {
          stderr_.append(bytes);
        }
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // End of that stream. The line stays open for the caller to hang up.
        if (fds[i].fd == stdout_) CloseFd(stdout_);
        else if (fds[i].fd == stderrFd_) CloseFd(stderrFd_);
        else if (fds[i].fd == line_ && ended_) CloseFd(line_);
      }
    }
    if (pidFd_ < 0) Reap(false);
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
  }
}

bool ProgramRun::ReadUntil(std::string_view text, Timeout timeout) {
  std::string wanted(text);
  return Pump([&] { return callerText_.find(wanted) != std::string::npos; },
              Clock::now() + timeout);
}

bool ProgramRun::ReadUntil(const std::function<bool(const VtermScreen&)>& done,
                           Timeout timeout) {
  return Pump([&] { return done(callerScreen_); }, Clock::now() + timeout);
}

bool ProgramRun::ReadLocalUntil(std::string_view text, Timeout timeout) {
  std::string wanted(text);
  return Pump([&] { return local_.find(wanted) != std::string::npos; },
              Clock::now() + timeout);
}

bool ProgramRun::WaitLineDrained(Timeout timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int queued = 0;
    if (childLine_ < 0 || ioctl(childLine_, FIONREAD, &queued) != 0 || queued == 0) return true;
    if (ended_ || Clock::now() >= deadline) return false;
    // Keep taking in output meanwhile, a few milliseconds at a time.
    Pump([] { return false; }, Clock::now() + Timeout{5});
  }
}

void ProgramRun::Settle(Timeout period) {
  Pump([] { return false; }, Clock::now() + period);
}

int ProgramRun::Wait(Timeout timeout) {
  Pump([&] { return ended_ && stdout_ < 0 && stderrFd_ < 0; }, Clock::now() + timeout);
  if (!ended_) {
    kill(pid_, SIGKILL);
    Reap(true);
    Pump([&] { return stdout_ < 0 && stderrFd_ < 0; }, Clock::now() + Timeout{2000});
    return -1;
  }
  return exitCode_;
}

bool ProgramRun::KeyboardRestored() const {
  if (ptySlave_ < 0) return true;
  struct termios now {};
  tcgetattr(ptySlave_, &now);
  return now.c_iflag == savedModes_.c_iflag && now.c_oflag == savedModes_.c_oflag &&
         now.c_cflag == savedModes_.c_cflag && now.c_lflag == savedModes_.c_lflag &&
         std::memcmp(now.c_cc, savedModes_.c_cc, sizeof now.c_cc) == 0;
}

bool ProgramRun::KeyboardRaw() const {
  if (ptySlave_ < 0) return false;
  struct termios now {};
  tcgetattr(ptySlave_, &now);
  return (now.c_lflag & (ICANON | ECHO)) == 0;
}

std::string ProgramRun::Describe() const {
  return "caller screen:\n" + callerScreen_.Dump() + "local screen:\n" + localScreen_.Dump() +
         "stderr:\n" + stderr_;
}

RunOptions CallsIn(const LordDir& dir, int node, int number, const std::string& name,
                   RunOptions options) {
  DropFile drop;
  drop.playerNumber = number;
  drop.playerName = name;
  dir.WriteDropFile(node, drop);
  options.args = {std::to_string(node)};
  return options;
}

}  // namespace yulden::e2e
