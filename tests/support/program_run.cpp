#include "tests/support/program_run.h"
#include "tests/support/child_start.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

namespace yulden::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using child_start::CloseFd;
using child_start::Fail;
using child_start::Pointers;

bool WantsUtf8(const std::vector<std::string>& env) {
  for (const std::string& e : env) {
    if ((e.rfind("LANG=", 0) == 0 || e.rfind("LC_ALL=", 0) == 0 || e.rfind("LC_CTYPE=", 0) == 0) &&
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

const char* LineName(RunOptions::Line line) {
  switch (line) {
    case RunOptions::Line::kSocket:
      return "a socket";
    case RunOptions::Line::kTerminal:
      return "a pseudo-terminal";
    case RunOptions::Line::kPipePair:
      return "a pipe pair";
    case RunOptions::Line::kDevice:
      return "a serial device";
    case RunOptions::Line::kGiven:
      return "a line of the test's own";
    case RunOptions::Line::kNone:
      return "no line";
  }
  return "";
}

namespace {

// A pseudo-terminal: its master (the far end) and its slave, both close on
// exec.
std::pair<int, int> OpenPty() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // ptsname_r: runs started from several threads at once must each get the
  // name of their own terminal.
  char name[128];
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
      ptsname_r(master, name, sizeof name) != 0) {
    Fail("openpt");
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) Fail("open the pseudo-terminal");
  return {master, slave};
}

// A copy of the program is written through a descriptor open for writing;
// a child forked (or spawned) by another thread meanwhile holds a copy of
// that descriptor until it closes its descriptors or executes, and while it
// does, the kernel refuses to execute the file (ETXTBSY: the child of a run
// that had just placed its program exited with 127). Copies are made under
// the shared side of this lock, and no child is started while one is open.
std::shared_mutex& ProgramCopies() {
  static std::shared_mutex copies;
  return copies;
}

// What the child gets: (its descriptor number, ours) pairs.
using Handed = std::vector<std::pair<int, int>>;

struct ChildSetup {
  std::string cwd;
  long fileSizeLimit = 0;
  uid_t user = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
};

// Starts the child with posix_spawn: no copy of this process's memory is
// made (its teardown at exec would count in the program's CPU time).
pid_t Spawn(const Handed& handed, const ChildSetup& setup, std::vector<char*>& argv,
            std::vector<char*>& envp) {
  // Every source goes clear of the targets first, then to its number; all
  // else above 2 is closed.
  int high = 2;
  for (const auto& [target, source] : handed) high = std::max({high, target, source});
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (std::size_t i = 0; i < handed.size(); ++i) {
    posix_spawn_file_actions_adddup2(&actions, handed[i].second, high + 1 + static_cast<int>(i));
  }
  int kept = 2;
  for (std::size_t i = 0; i < handed.size(); ++i) {
    posix_spawn_file_actions_adddup2(&actions, high + 1 + static_cast<int>(i), handed[i].first);
    kept = std::max(kept, handed[i].first);
  }
  for (int fd = 3; fd < kept; ++fd) {
    bool target = false;
    for (const auto& h : handed) target = target || h.first == fd;
    if (!target) posix_spawn_file_actions_addclose(&actions, fd);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, kept + 1);
  posix_spawn_file_actions_addchdir_np(&actions, setup.cwd.c_str());
  // Signals at their default actions and none blocked, as a BBS starts the
  // program.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  std::unique_lock noCopyOpen(ProgramCopies());
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  noCopyOpen.unlock();
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    errno = failed;
    Fail(std::string("start ") + argv[0]);
  }
  return pid;
}

// Starts the child after a fork: the child sets up what it needs itself
// (its user, its file-size limit) before it executes the program.
pid_t ForkAndExec(const Handed& handed, const ChildSetup& setup, std::vector<char*>& argv,
                  std::vector<char*>& envp) {
  const long maxFd = std::min(sysconf(_SC_OPEN_MAX), 4096L);
  std::unique_lock noCopyOpen(ProgramCopies());
  const pid_t pid = fork();
  if (pid != 0) {
    noCopyOpen.unlock();
    if (pid < 0) Fail("fork");
    return pid;
  }
  // Only async-signal-safe calls from here to exec. First lift every source
  // above the target numbers so no dup2 overwrites another source.
  int sources[8];
  bool keep[256] = {};
  const std::size_t count = std::min<std::size_t>(handed.size(), 8);
  for (std::size_t i = 0; i < count; ++i) {
    sources[i] = fcntl(handed[i].second, F_DUPFD_CLOEXEC, 200);
    if (sources[i] < 0) _exit(126);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (dup2(sources[i], handed[i].first) < 0) _exit(126);
    if (handed[i].first < 256) keep[handed[i].first] = true;
  }
  for (int fd = 3; fd < maxFd; ++fd) {
    if (fd >= 256 || !keep[fd]) close(fd);
  }
  // Signals at their default actions, as a BBS starts the program: a
  // write past the file-size limit (SIGXFSZ) kills a program that does not
  // see to it itself.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &dfl, nullptr);
  sigaction(SIGXFSZ, &dfl, nullptr);
  if (setup.fileSizeLimit > 0) {
    const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                       static_cast<rlim_t>(setup.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (setup.user != static_cast<uid_t>(-1)) {
    if (setgroups(0, nullptr) != 0 || setgid(setup.group) != 0 || setuid(setup.user) != 0) {
      _exit(126);
    }
  }
  if (chdir(setup.cwd.c_str()) != 0) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace

ProgramRun::ProgramRun(const LordDir& dir, RunOptions options)
    : options_(std::move(options)),
      callerScreen_(options_.callerUtf8 ? VtermScreen::Input::kUtf8 : VtermScreen::Input::kCp437),
      localScreen_(WantsUtf8(options_.env) ? VtermScreen::Input::kUtf8
                                           : VtermScreen::Input::kCp437) {
  using Line = RunOptions::Line;
  // A write to a line or keyboard the program has closed must not end the test.
  signal(SIGPIPE, SIG_IGN);

  std::string programPath = dir.File(options_.programName);
  if (!options_.programInPlace) PlaceProgram(dir, options_.program, options_.programName);

  std::vector<std::string> argTexts = options_.wrapper;
  argTexts.push_back(programPath);
  argTexts.insert(argTexts.end(), options_.args.begin(), options_.args.end());
  std::vector<std::string> envTexts = ChildEnvironment(options_, dir);
  std::vector<char*> argv = Pointers(argTexts);
  std::vector<char*> envp = Pointers(envTexts);

  // The descriptors for the child, all close on exec here: the program's
  // ends of the line, then its standard input, output and error.
  const bool stdio = options_.lineOnStandardInOut && options_.line != Line::kNone &&
                     options_.line != Line::kDevice;
  if (options_.line == Line::kPipePair && !stdio) {
    throw std::invalid_argument("a pipe pair is a line on standard input and output only");
  }
  int childIn = -1, childOut = -1;  // the line's own, when it is on 0 and 1
  int childLine = -1;               // a socket's or a terminal's program end
  switch (options_.line) {
    case Line::kSocket: {
      int sv[2];
      const int type = options_.packets ? SOCK_SEQPACKET : SOCK_STREAM;
      if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, sv) != 0) Fail("socketpair");
      line_ = sv[0];
      childLine = sv[1];
      telnet_ = true;
      break;
    }
    case Line::kTerminal: {
      std::tie(line_, childLine) = OpenPty();
      tcgetattr(childLine, &savedLineModes_);
      break;
    }
    case Line::kPipePair: {
      int in[2], out[2];
      if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Fail("pipe2");
      childIn = in[0];
      keys_ = in[1];
      line_ = out[0];
      childOut = out[1];
      programEnds_ = {childIn, childOut};
      break;
    }
    case Line::kDevice:
      line_ = options_.deviceMaster;
      options_.deviceMaster = -1;
      fcntl(line_, F_SETFD, FD_CLOEXEC);
      // The device's own side, to see how much input the program has taken.
      childLine_ = open(ptsname(line_), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (childLine_ < 0) Fail("open the device");
      programEnds_ = {childLine_};
      break;
    case Line::kGiven:
      childLine = fcntl(options_.givenLine, F_DUPFD_CLOEXEC, 3);
      if (childLine < 0) Fail("the given line");
      break;
    case Line::kNone:
      break;
  }
  if (childLine >= 0 && options_.line != Line::kGiven) {
    childLine_ = childLine;
    programEnds_ = {childLine};
    if (stdio) childIn = childOut = childLine;
  }
  if (keys_ < 0) keys_ = line_;
  if (line_ >= 0) fcntl(line_, F_SETFL, fcntl(line_, F_GETFL) | O_NONBLOCK);

  if (!stdio) {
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
        std::tie(keyboard_, ptySlave_) = OpenPty();
        tcgetattr(ptySlave_, &savedModes_);
        childIn = fcntl(ptySlave_, F_DUPFD_CLOEXEC, 3);
        break;
      }
    }
    if (childIn < 0) Fail("keyboard");
    int out[2];
    if (options_.packets) {
      if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, out) != 0) Fail("socketpair");
    } else if (pipe2(out, O_CLOEXEC) != 0) {
      Fail("pipe2");
    }
    stdout_ = out[0];
    childOut = out[1];
    fcntl(stdout_, F_SETFL, O_NONBLOCK);
    if (options_.localScreenTakesNothing) {
      // As small as a pipe gets, filled up; the child's first write blocks.
      // A pipe makes room only as it is read, and nobody reads this one.
      if (fcntl(childOut, F_SETPIPE_SZ, 4096) < 0) Fail("F_SETPIPE_SZ");
      fcntl(childOut, F_SETFL, O_NONBLOCK);
      const std::string fill(4096, '.');
      while (write(childOut, fill.data(), fill.size()) > 0) {
      }
      fcntl(childOut, F_SETFL, 0);
      unreadStdout_ = stdout_;
      stdout_ = -1;
    }
  }
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) Fail("pipe2");
  stderrFd_ = err[0];
  fcntl(stderrFd_, F_SETFL, O_NONBLOCK);

  Handed handed = {{0, childIn}, {1, childOut}, {2, err[1]}};
  if (childLine >= 0 && !stdio) handed.emplace_back(options_.lineFd, childLine);
  ChildSetup setup;
  setup.cwd = options_.currentDir.empty() ? dir.Path() : options_.currentDir;
  setup.fileSizeLimit = options_.fileSizeLimit;
  setup.user = options_.user;
  setup.group = options_.group;
  started_ = Clock::now();
  if (options_.spawnWithoutCopy) {
    if (setup.fileSizeLimit > 0 || setup.user != static_cast<uid_t>(-1)) {
      throw std::invalid_argument("a run as another user or with a file-size limit needs a fork");
    }
    pid_ = Spawn(handed, setup, argv, envp);
  } else {
    pid_ = ForkAndExec(handed, setup, argv, envp);
  }
  // What the child has and we keep no copy of.
  if (!stdio || options_.line != Line::kPipePair) {
    if (childIn != childLine) close(childIn);
  }
  if (!stdio) close(childOut);
  // A given line's caller sees the hang-up when the program ends.
  if (options_.line == Line::kGiven) close(childLine);
  close(err[1]);
  pidFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

ProgramRun::~ProgramRun() {
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
  CloseFd(pidFd_);
  if (keys_ != line_) CloseFd(keys_);
  CloseFd(line_);
  for (int& fd : programEnds_) {
    if (fd != childLine_) CloseFd(fd);
  }
  CloseFd(childLine_);
  CloseFd(stdout_);
  CloseFd(unreadStdout_);
  CloseFd(stderrFd_);
  CloseFd(keyboard_);
  CloseFd(ptySlave_);
}

void ProgramRun::SendKeys(std::string_view bytes) {
  if (keys_ >= 0) WriteAll(keys_, bytes, options_.line == RunOptions::Line::kSocket);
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
  if (keys_ != line_) {
    // A pipe pair: the program's input ends; what it still sends is read.
    CloseFd(keys_);
    return;
  }
  if (options_.line == RunOptions::Line::kSocket) shutdown(line_, SHUT_RDWR);
  CloseFd(line_);
  keys_ = -1;
}

std::size_t ProgramRun::StopReadingUntilTheLineIsFull() {
  if (childLine_ < 0 || options_.line != RunOptions::Line::kSocket)
    throw std::logic_error("StopReadingUntilTheLineIsFull: a socket's line only");
  Pump([] { return false; }, Clock::now());
  stopped_ = true;
  // A send buffer of a known size (the kernel doubles what it is asked for).
  constexpr int kSendBuffer = 32 * 1024;
  int size = kSendBuffer, got = 0;
  socklen_t length = sizeof got;
  if (setsockopt(childLine_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0 ||
      getsockopt(childLine_, SOL_SOCKET, SO_SNDBUF, &got, &length) != 0 || got < kSendBuffer ||
      got > 4 * kSendBuffer)
    throw std::runtime_error("the line's send buffer is not the size it was set to: " +
                             std::to_string(got));
  // What goes through our copy of the program's end fills the same queue
  // as the program's sends. MSG_DONTWAIT leaves a shared socket's flags
  // alone.
  const std::string filler(4096, '\0');
  std::size_t queued = 0;
  for (ssize_t n;
       (n = send(childLine_, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0;)
    queued += static_cast<std::size_t>(n);
  return queued;
}

void ProgramRun::StopTheDeviceWithXoff() {
  if (childLine_ < 0 || options_.line != RunOptions::Line::kDevice)
    throw std::logic_error("StopTheDeviceWithXoff: a device's line only");
  termios modes{};
  if (tcgetattr(childLine_, &modes) != 0 || (modes.c_iflag & IXON) == 0)
    throw std::runtime_error("the device does not obey XON/XOFF");
  // The device takes it in before any key sent after it. What the device
  // holds the caller may go on reading: nothing comes.
  WriteAll(line_, "\x13", false);
}

namespace {

// Whether process `pid` has a handler of its own for `signal`, as its
// /proc status tells (SigCgt, a mask in hex, bit 0 for signal 1).
bool Catches(pid_t pid, int signal) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  const std::string status((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
  const std::size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  return ((mask >> (signal - 1)) & 1ULL) != 0;
}

}  // namespace

void ProgramRun::Kill(int signal) {
  // A signal the program takes as a hang-up is sent once it takes it: until
  // its first steps have set its handlers (a while under the sanitizers,
  // which start before it) the signal's default action would end it before
  // any of its own code could answer, which no BBS can tell from a crash.
  const bool handled = signal == SIGHUP || signal == SIGTERM || signal == SIGINT ||
                       signal == SIGQUIT || signal == SIGUSR1 || signal == SIGUSR2 ||
                       signal == SIGALRM;
  const auto deadline = Clock::now() + kGenerous;
  while (handled && !ended_ && !Catches(pid_, signal) && Clock::now() < deadline) {
    Pump([] { return false; }, Clock::now() + Timeout{2});
  }
  if (!ended_) kill(pid_, signal);
}

void ProgramRun::Reap(bool block) {
  if (ended_) return;
  int status = 0;
  rusage usage{};
  pid_t r;
  do {
    r = wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  ended_ = true;
  wallMs_ = std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
  peakMemoryKib_ = usage.ru_maxrss;
  cpuMs_ = 1000.0 * static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    exitCode_ = 128 + WTERMSIG(status);
  }
}

void ProgramRun::TakeCaller(std::string_view bytes) {
  callerBytes_.append(bytes);
  if (!telnet_) {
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
        if (b == 255)
          telnetState_ = kIac;
        else
          text += static_cast<char>(b);
        break;
      case kIac:
        if (b == 255) {
          text += static_cast<char>(b);
          telnetState_ = kData;
        } else if (b == 250)
          telnetState_ = kSub;
        else if (b >= 251)
          telnetState_ = kOption;
        else
          telnetState_ = kData;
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
          ++callerSends_;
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
      waitMs =
          static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    }
    // No pidfd, or someone watching: look again soon.
    if (pidFd_ < 0 && !ended_) waitMs = std::min(waitMs, 20);
    if (watch_) waitMs = std::min(waitMs, static_cast<int>(watchPeriod_.count()));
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
          ++callerSends_;
          TakeCaller(bytes);
        } else if (fds[i].fd == stdout_) {
          ++localWrites_;
          local_.append(bytes);
          localScreen_.Feed(bytes);
        } else {
          stderr_.append(bytes);
        }
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        // End of that stream. The line stays open for the caller to hang up.
        if (fds[i].fd == stdout_)
          CloseFd(stdout_);
        else if (fds[i].fd == stderrFd_)
          CloseFd(stderrFd_);
        else if (fds[i].fd == line_ && ended_) {
          // A pseudo-terminal's master reads EIO once the program has gone.
          if (keys_ == line_) keys_ = -1;
          CloseFd(line_);
        }
      }
    }
    if (pidFd_ < 0) Reap(false);
    if (watch_) watch_();
    if (done()) return true;
    if (Clock::now() >= deadline) return false;
  }
}

bool ProgramRun::ReadUntil(std::string_view text, Timeout timeout) {
  std::string wanted(text);
  return Pump([&] { return callerText_.find(wanted) != std::string::npos; },
              Clock::now() + timeout);
}

bool ProgramRun::ReadUntil(const std::function<bool(const VtermScreen&)>& done, Timeout timeout) {
  return Pump([&] { return done(callerScreen_); }, Clock::now() + timeout);
}

bool ProgramRun::ReadLocalUntil(std::string_view text, Timeout timeout) {
  std::string wanted(text);
  return Pump([&] { return local_.find(wanted) != std::string::npos; }, Clock::now() + timeout);
}

bool ProgramRun::WaitLineDrained(Timeout timeout) {
  auto deadline = Clock::now() + timeout;
  // Where the caller's keys wait for the program.
  const int input = childLine_ >= 0 ? childLine_ : programEnds_.empty() ? -1 : programEnds_[0];
  for (;;) {
    int queued = 0;
    if (input < 0 || ioctl(input, FIONREAD, &queued) != 0 || queued == 0) return true;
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

namespace {

bool ModesAsBefore(int terminal, const struct termios& before) {
  struct termios now {};
  tcgetattr(terminal, &now);
  return now.c_iflag == before.c_iflag && now.c_oflag == before.c_oflag &&
         now.c_cflag == before.c_cflag && now.c_lflag == before.c_lflag &&
         std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc) == 0;
}

}  // namespace

bool ProgramRun::KeyboardRestored() const {
  return ptySlave_ < 0 || ModesAsBefore(ptySlave_, savedModes_);
}

bool ProgramRun::LineRestored() const {
  return options_.line != RunOptions::Line::kTerminal || ModesAsBefore(childLine_, savedLineModes_);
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

long long EarlyInASecond(Timeout early) {
  using namespace std::chrono;
  const auto now = system_clock::now().time_since_epoch();
  const auto into = now % seconds(1);
  const long long second = duration_cast<seconds>(now).count() + (into > early ? 1 : 0);
  if (into > early) std::this_thread::sleep_for(seconds(1) - into);
  // The coarse clock is a tick or two behind: a millisecond at a time until
  // it has turned.
  while (std::time(nullptr) < second) std::this_thread::sleep_for(milliseconds(1));
  return second;
}

std::string TzForSeed(int secondOfDay) {
  const std::time_t seconds = EarlyInASecond(Timeout{100});
  std::tm local{};
  localtime_r(&seconds, &local);
  const long sinceMidnight = local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
  // POSIX offsets count west of Greenwich: local time = UTC - offset.
  const long west = -local.tm_gmtoff + sinceMidnight - secondOfDay;
  const long size = std::labs(west);
  if (size > 24 * 3600L + 59 * 60L + 59) return "";
  char entry[40];
  std::snprintf(entry, sizeof entry, "TZ=YUL%c%02ld:%02ld:%02ld", west < 0 ? '-' : '+', size / 3600,
                size / 60 % 60, size % 60);
  return entry;
}

int SecondOfDayFor(std::uint32_t seed) {
  // A mix of the seed's bits, so that seeds next to each other land apart.
  std::uint32_t x = seed * 2654435761u;
  x ^= x >> 15;
  return 3600 + static_cast<int>(x % (22 * 3600));
}

std::uint32_t SeedFromEnvironment(const char* name, std::uint32_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0'
             ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10))
             : fallback;
}

void PlaceProgram(const LordDir& dir, const std::string& program, const std::string& name) {
  namespace fs = std::filesystem;
  const std::shared_lock noChildMeanwhile(ProgramCopies());
  fs::copy_file(program, dir.File(name), fs::copy_options::overwrite_existing);
  fs::permissions(dir.File(name), fs::perms::owner_all, fs::perm_options::add);
}

RunOptions CallsIn(const LordDir& dir, int node, int number, const std::string& name,
                   RunOptions options) {
  DropFile drop;
  drop.playerNumber = number;
  drop.playerName = name;
  return CallsIn(dir, node, drop, std::move(options));
}

RunOptions CallsIn(const LordDir& dir, int node, const DropFile& drop, RunOptions options) {
  dir.WriteDropFile(node, drop);
  options.args = {std::to_string(node)};
  return options;
}

}  // namespace yulden::e2e
