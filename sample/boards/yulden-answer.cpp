// Answers a serial line for a board that is only a script, as a getty does
// for logins: waits for a caller, runs the board for the call, and waits
// until the caller has gone before it answers again.
//
//   yulden-answer DEVICE COMMAND [ARGUMENT...]
//
// COMMAND (yulden-board) runs once for each call, with SERIAL_DEVICE=DEVICE
// in its environment, the device then opened by the door itself; this
// program keeps the device open meanwhile and reads nothing from it.
//
// A caller is there:
//   - on a line with modem lines (a serial port, a USB adapter): when the
//     carrier detect line (DCD) is on. The modem answers by itself (S0=1),
//     turns DCD on only while a caller is connected (&C1) and hangs up when
//     DTR goes off (&D2).
//   - on a line without them (a pseudo-terminal, such as a socat bridge or
//     an emulator's serial port): at the first byte from the caller (a key).
// What arrived before the board starts is discarded: a modem's CONNECT text
// or the key that called are not keys of the visit.
//
// The caller has gone:
//   - with modem lines: this program turns DTR off (a modem hangs up) and
//     waits until DCD is off, however long a caller who stays takes.
//   - without: when the line hangs up (the far end of the pseudo-terminal
//     closed), or when the caller has typed nothing for QUIET_SECONDS
//     (from the environment; 60 when unset): keys typed within that time
//     after a visit are dropped, and the next key after it is a new call.
//
// A device that cannot be opened (missing, unplugged, busy, not a serial
// line) or that hangs up before a caller came is tried again after 1, 2, 4
// and so on seconds, then once a minute; one line on standard error says so
// for each such spell, and the pace starts anew with the next caller.
//
// SIGTERM, SIGINT and SIGHUP end it: a visit under way is ended with SIGTERM
// and waited for, and the device gets its settings back.
//
// Exit status: 0 when ended by a signal, 2 for a wrong command line.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

constexpr long kDefaultQuietSeconds = 60;
constexpr Millis kFirstRetry{1000};
constexpr Millis kLongestRetry{60'000};
// How long DTR stays off at least, so that a modem notices it.
constexpr Millis kDtrOff{1000};
// How often a wait for the carrier detect line looks at it again in any
// case: a change between a look and the wait for the next change is then
// seen this late at worst.
constexpr unsigned kCarrierRecheckSeconds = 5;

volatile sig_atomic_t gStop = 0;

void OnStop(int) { gStop = 1; }
void OnWake(int) {}

// The signals this program acts on are blocked but in its waits, so that
// none comes between a look at gStop and the wait that it would end.
sigset_t gWaitMask;

void SetUpSignals() {
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  struct sigaction wake = stop;
  wake.sa_handler = OnWake;
  // No SA_RESTART: a wait that a signal ends returns EINTR.
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &stop, nullptr);
  for (int s : {SIGCHLD, SIGALRM}) sigaction(s, &wake, nullptr);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGALRM}) sigaddset(&blocked, s);
  sigprocmask(SIG_BLOCK, &blocked, &gWaitMask);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGALRM}) sigdelset(&gWaitMask, s);
}

timespec ToTimespec(Millis wait) {
  const long long ms = wait.count() < 0 ? 0 : wait.count();
  return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
}

// Waits for `events` on `fd` (none: a sleep) up to `wait` (nullopt: no
// end); the events that came, 0 when the time passed, -1 when a signal came.
int Wait(int fd, short events, std::optional<Millis> wait) {
  pollfd p{fd, events, 0};
  timespec limit{};
  if (wait) limit = ToTimespec(*wait);
  const int n = ppoll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, wait ? &limit : nullptr, &gWaitMask);
  if (n < 0) return -1;
  return n == 0 ? 0 : p.revents;
}

// Sleeps for `wait` unless a stop signal comes.
void Sleep(Millis wait) {
  const auto end = Clock::now() + wait;
  while (!gStop && Clock::now() < end)
    Wait(-1, 0, std::chrono::duration_cast<Millis>(end - Clock::now()) + Millis{1});
}

void Log(const std::string& text) {
  const std::string line = text + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

std::string Errno() { return std::strerror(errno); }

// The slowing pace of the tries to open the line, and its one line of log.
class Retries {
 public:
  explicit Retries(std::string device) : device_(std::move(device)) {}

  void Failed(const std::string& why) {
    if (!told_) {
      Log("Cannot use the serial line " + device_ + ": " + why +
          "; trying again after 1, 2, 4 and so on seconds, then once a minute, with no further "
          "line until a caller comes");
      told_ = true;
    }
    Sleep(next_);
    next_ = std::min(next_ * 2, kLongestRetry);
  }
  void CallerCame() {
    told_ = false;
    next_ = kFirstRetry;
  }

 private:
  std::string device_;
  bool told_ = false;
  Millis next_ = kFirstRetry;
};

enum class Outcome { kYes, kHungUp, kStop };

// The open device, in a mode for waiting: raw, no echo, the modem lines
// watched here rather than by the kernel (CLOCAL), which would hang the
// descriptor up when the carrier drops.
class Line {
 public:
  ~Line() { Close(); }

  bool Open(const std::string& device, std::string& why) {
    fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      why = Errno();
      return false;
    }
    if (tcgetattr(fd_, &saved_) != 0) {
      why = "not a serial line (" + Errno() + ")";
      close(fd_);
      fd_ = -1;
      return false;
    }
    termios mode = saved_;
    cfmakeraw(&mode);
    mode.c_cflag |= CLOCAL | CREAD;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // Speed 0 would hold DTR off.
    if (cfgetospeed(&mode) == B0) cfsetspeed(&mode, B9600);
    if (tcsetattr(fd_, TCSANOW, &mode) != 0) {
      why = "its settings cannot be made (" + Errno() + ")";
      Close();
      return false;
    }
    int bits = 0;
    modemLines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
    return true;
  }

  void Close() {
    if (fd_ < 0) return;
    // A device that hung up takes no settings, and needs none.
    tcsetattr(fd_, TCSANOW, &saved_);
    close(fd_);
    fd_ = -1;
  }

  Outcome AwaitCaller() {
    if (modemLines_) {
      SetDtr(true);
      const Outcome carrier = AwaitCarrier(true);
      if (carrier == Outcome::kYes) tcflush(fd_, TCIFLUSH);
      return carrier;
    }
    while (!gStop) {
      const int events = Wait(fd_, POLLIN, std::nullopt);
      if (events < 0) continue;
      if (events & (POLLHUP | POLLERR | POLLNVAL)) return Outcome::kHungUp;
      if (events & POLLIN) {
        tcflush(fd_, TCIFLUSH);
        return Outcome::kYes;
      }
    }
    return Outcome::kStop;
  }

  // kYes: the line is free for the next caller.
  Outcome AwaitGone(Millis quiet) {
    if (modemLines_) {
      SetDtr(false);
      Sleep(kDtrOff);
      const Outcome gone = AwaitCarrier(false);
      if (gone == Outcome::kYes) {
        tcflush(fd_, TCIFLUSH);
        SetDtr(true);
      }
      return gone;
    }
    auto end = Clock::now() + quiet;
    while (!gStop) {
      const auto left = std::chrono::duration_cast<Millis>(end - Clock::now());
      const int events = left.count() <= 0 ? 0 : Wait(fd_, POLLIN, left + Millis{1});
      if (events < 0) continue;
      if (events & (POLLHUP | POLLERR | POLLNVAL)) return Outcome::kHungUp;
      if (events & POLLIN) {
        char drop[256];
        while (read(fd_, drop, sizeof drop) > 0) {
        }
        end = Clock::now() + quiet;
        continue;
      }
      if (Clock::now() >= end) {
        tcflush(fd_, TCIFLUSH);
        return Outcome::kYes;
      }
    }
    return Outcome::kStop;
  }

 private:
  void SetDtr(bool on) {
    int bits = TIOCM_DTR;
    ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
  }

  // Waits until DCD is `on`: TIOCMIWAIT sleeps until a modem line changes;
  // where the driver has no such wait, the line is looked at every second.
  Outcome AwaitCarrier(bool on) {
    bool waitable = true;
    while (!gStop) {
      int bits = 0;
      if (ioctl(fd_, TIOCMGET, &bits) != 0) return Outcome::kHungUp;
      if (((bits & TIOCM_CAR) != 0) == on) return Outcome::kYes;
      if (!waitable) {
        Sleep(Millis{1000});
        continue;
      }
      // The stop signals and the recheck's alarm end the wait (EINTR).
      sigset_t blocked;
      alarm(kCarrierRecheckSeconds);
      sigprocmask(SIG_SETMASK, &gWaitMask, &blocked);
      const int waited = gStop ? 0 : ioctl(fd_, TIOCMIWAIT, static_cast<unsigned long>(TIOCM_CAR));
      const int error = errno;
      sigprocmask(SIG_SETMASK, &blocked, nullptr);
      alarm(0);
      if (waited == 0 || error == EINTR) continue;
      if (error == EIO) return Outcome::kHungUp;
      waitable = false;
    }
    return Outcome::kStop;
  }

  int fd_ = -1;
  termios saved_{};
  bool modemLines_ = false;
};

// Runs the board for one call and waits until it ends; a stop signal is
// passed on to it.
void RunBoard(char** command, const std::string& device) {
  const pid_t pid = fork();
  if (pid < 0) {
    Log("Cannot start " + std::string(command[0]) + ": " + Errno());
    return;
  }
  if (pid == 0) {
    // The board gets the signal mask this program was started with, its
    // own signals let through; exec puts their handlers back.
    sigprocmask(SIG_SETMASK, &gWaitMask, nullptr);
    setenv("SERIAL_DEVICE", device.c_str(), 1);
    execvp(command[0], command);
    Log("Cannot start " + std::string(command[0]) + ": " + Errno());
    _exit(127);
  }
  bool passedOn = false;
  for (;;) {
    const pid_t ended = waitpid(pid, nullptr, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) return;
    if (gStop && !passedOn) {
      kill(pid, SIGTERM);
      passedOn = true;
    }
    Wait(-1, 0, std::nullopt);  // until SIGCHLD or a stop signal
  }
}

std::optional<Millis> QuietTime() {
  const char* text = std::getenv("QUIET_SECONDS");
  if (text == nullptr || *text == '\0') return Millis{kDefaultQuietSeconds * 1000};
  char* end = nullptr;
  errno = 0;
  const long seconds = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || seconds < 0 || seconds > 24L * 3600) return std::nullopt;
  return Millis{seconds * 1000};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s DEVICE COMMAND [ARGUMENT...]\n", argv[0]);
    return 2;
  }
  const std::optional<Millis> quiet = QuietTime();
  if (!quiet) {
    std::fprintf(stderr, "%s: QUIET_SECONDS is a number of seconds from 0 to 86400\n", argv[0]);
    return 2;
  }
  const std::string device = argv[1];
  SetUpSignals();
  Retries retries(device);
  while (!gStop) {
    Line line;
    std::string why;
    if (!line.Open(device, why)) {
      retries.Failed(why);
      continue;
    }
    // Callers on this line until it hangs up.
    Outcome caller;
    while ((caller = line.AwaitCaller()) == Outcome::kYes) {
      retries.CallerCame();
      RunBoard(argv + 2, device);
      if (gStop || line.AwaitGone(*quiet) != Outcome::kYes) break;
    }
    line.Close();
    // A line that hangs up again and again without a caller is tried at the
    // slowing pace too.
    if (caller == Outcome::kHungUp) retries.Failed("it hung up before a caller came");
  }
  return 0;
}
