#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/lord_dir.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {

using Timeout = std::chrono::milliseconds;
// Guards against a hang only; never a measure of speed.
inline constexpr Timeout kGenerous{20'000};

struct RunOptions {
  // argv[1...]; none at all is a run without command-line text.
  std::vector<std::string> args;
  // The kind of the caller's line. The test holds the caller's end; the run
  // keeps a copy of the program's end too, as a BBS keeps the line it hands
  // over (ProgramEnds).
  enum class Line {
    kSocket,    // one end of a socketpair; the caller's bytes carry telnet
    kTerminal,  // a pseudo-terminal's slave, the test at its master
    kPipePair,  // a pipe to the program and one from it (on standard input and output only)
    kDevice,    // a device that the program opens by its path, as a serial port (deviceMaster)
    kGiven,     // the test's own descriptor `givenLine` (an accepted connection, say), whose
                // far end is a caller outside the test: the run neither reads nor keeps it
    kNone,      // no line
  };
  Line line = Line::kSocket;
  // The descriptor number under which the child inherits a socket or a
  // terminal line.
  int lineFd = 5;
  // The line is the program's standard input and output, as a board that
  // runs doors on them gives it (lineFd does not count then): there is no
  // other local screen or keyboard.
  bool lineOnStandardInOut = false;
  // kDevice: the far end (a pseudo-terminal's master) of the device that the
  // drop file names. The run takes it over and closes it.
  int deviceMaster = -1;
  // kGiven: the descriptor that the program gets as lineFd.
  int givenLine = -1;
  // The line (a socket) and standard output are packet sockets: each send
  // or write of the program arrives as one packet, and CallerSends() and
  // LocalWrites() count them.
  bool packets = false;
  // Standard output is a pipe that is full before the program starts and
  // that nobody reads: a local screen that takes nothing.
  bool localScreenTakesNothing = false;
  // The caller's terminal takes UTF-8: CallerScreen() is fed the bytes as
  // they come instead of as code page 437.
  bool callerUtf8 = false;
  // The local keyboard: /dev/null (at end of input at once), a pipe the test
  // writes to, or a pseudo-terminal (raw mode can be seen and checked).
  enum class Keyboard { kNull, kPipe, kPty };
  Keyboard keyboard = Keyboard::kNull;
  // > 0 caps the size of every file the program writes, as on a full disk:
  // writes beyond it fail (SIGXFSZ stays at its default action in the child).
  long fileSizeLimit = 0;
  // The program file, copied into the LORD directory as `programName` and
  // started by that absolute path from the LORD directory as current
  // directory.
  std::string program = YULDEN_BIN;
  // A command that starts the program (strace and its options, say): its
  // first word is the file that is executed (a name without a slash is
  // looked up in PATH), and the program's path and `args` follow the last.
  std::vector<std::string> wrapper;
  std::string programName = "yulden";
  // The current directory of the run; empty: the LORD directory.
  std::string currentDir;
  // The program file is already in the LORD directory under `programName`
  // and is not copied again: runs side by side in one directory must not
  // rewrite a file that another of them is executing.
  bool programInPlace = false;
  // The child starts by posix_spawn, without a copy of this process's
  // memory, whose teardown at exec would otherwise count in the program's
  // CPU time (the benchmarks measure it); not for a run as another user or
  // with a file-size limit, which the child sets up after a fork.
  bool spawnWithoutCopy = false;
  std::string bbsName = "Test BBS";
  // "NAME=value" entries that are added or replace the defaults (LANG=C,
  // YULDEN_BBS_NAME, PATH, HOME).
  std::vector<std::string> env;
  // >= 0: the program runs as this user and group (a test running as root
  // uses it to meet file permissions as an ordinary sysop account would).
  uid_t user = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
};

// A name for the line kind, for traces: "a socket", "a pseudo-terminal"...
const char* LineName(RunOptions::Line line);

// `program` copied into `dir` as `name`, executable by its owner: where runs
// side by side start it in place (RunOptions::programInPlace), since none
// may rewrite a file that another of them is executing.
void PlaceProgram(const LordDir& dir, const std::string& program = YULDEN_BIN,
                  const std::string& name = "yulden");

// One run of the program in a LORD directory, with the test as the caller on
// the other end of the line and as the sysop at the local screen.
// Player `number`, named `name` in LORD's codes, calls in on `node`: the
// node's drop file says so, and the options start the program on it.
RunOptions CallsIn(const LordDir& dir, int node, int number, const std::string& name,
                   RunOptions options = {});
// The same with a drop file of the test's own (a port, a graphics mode...).
RunOptions CallsIn(const LordDir& dir, int node, const DropFile& drop, RunOptions options = {});

// Early in a second, as the program's clock reads it: waits, when the
// present second began more than `early` ago, for the next one, and then
// until time() shows it too (time() reads a coarse clock that turns a tick
// or two after the second has begun, so a program started at once could
// still read the second before). The second, in UTC seconds since 1970.
long long EarlyInASecond(Timeout early);

// The program seeds its draws from the local second of the day. The "TZ=..."
// entry of a run's environment under which its local clock reads today's
// date (the test's) at `secondOfDay` when it starts: it is made just after
// a whole second has begun, so the run must start at once. Empty where no
// time zone can say so.
std::string TzForSeed(int secondOfDay);
// A second of the day for the draws of the run that `seed` names, from one
// o'clock to eleven at night: a run started at it (TzForSeed) is hours away
// from its local midnight, and the same seed gives the same second again.
int SecondOfDayFor(std::uint32_t seed);
// A test's seed: the one the environment variable `name` holds (to replay a
// run whose seed a failure printed), else `fallback`.
std::uint32_t SeedFromEnvironment(const char* name, std::uint32_t fallback);

class ProgramRun {
 public:
  ProgramRun(const LordDir& dir, RunOptions options = {});
  ~ProgramRun();  // a child still running is killed
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t Pid() const { return pid_; }

  // The caller types: bytes on the line, sent whole.
  void SendKeys(std::string_view bytes);
  // The sysop types (kPipe or kPty keyboards).
  void SendLocalKeys(std::string_view bytes);
  // kPipe: the keyboard reaches end of input after what was sent.
  void CloseKeyboard();
  // The caller hangs up (on a device or a terminal: the pseudo-terminal's
  // master closes; on a pipe pair: the pipe to the program, the one from it
  // is still read).
  void CloseLine();
  // The caller stops reading a socket, and it fills up: nothing more that
  // the program sends can go out. The socket's send buffer is first set to a
  // size of the test's own and checked (a Unix stream socket makes room only
  // as its reader reads, so full stays full). The bytes put in the way,
  // through the run's copy of the program's end. Throws on any other line.
  std::size_t StopReadingUntilTheLineIsFull();
  // The caller stops a device with its XOFF, which the device is checked to
  // obey (IXON in its modes): it passes nothing more from the program until
  // XON or the hang-up, however long the caller reads. Throws on any other
  // line.
  void StopTheDeviceWithXoff();
  void Kill(int signal);
  // `look` is called while the run is read, at least every `period` (to
  // watch the state of the line meanwhile, say).
  void Watch(std::function<void()> look, Timeout period = Timeout{20}) {
    watch_ = std::move(look);
    watchPeriod_ = period;
  }
  // The program's ends of the line that the run keeps, as a BBS keeps them.
  const std::vector<int>& ProgramEnds() const { return programEnds_; }

  // Collect output until the caller has received `text` (telnet commands
  // taken out) or the predicate holds for the caller's screen. False on
  // timeout or when the program ended first.
  bool ReadUntil(std::string_view text, Timeout timeout = kGenerous);
  bool ReadUntil(const std::function<bool(const VtermScreen&)>& done, Timeout timeout = kGenerous);
  // The same for the local screen.
  bool ReadLocalUntil(std::string_view text, Timeout timeout = kGenerous);
  // True once the program has taken every byte sent so far off the line.
  bool WaitLineDrained(Timeout timeout = kGenerous);
  // Collects output for `period` without waiting for anything in it.
  void Settle(Timeout period = Timeout{300});

  // Exit code, 128 + signal number for a run ended by a signal, or -1 when
  // it had not ended within the timeout (it is then killed).
  int Wait(Timeout timeout = kGenerous);
  bool Ended() const { return ended_; }
  // Once ended: the most memory the program held at once (its peak resident
  // set), in KiB (started by posix_spawn, the child counts this process's
  // too: it shared this process's memory until its exec); the user and system time it used, and the
  // wall time from its start to its end, in milliseconds.
  long PeakMemoryKib() const { return peakMemoryKib_; }
  double CpuMs() const { return cpuMs_; }
  double WallMs() const { return wallMs_; }
  // With `packets`: the program's sends to the caller and writes to the
  // local screen so far.
  int CallerSends() const { return callerSends_; }
  int LocalWrites() const { return localWrites_; }

  // What the caller received: raw bytes, and without telnet commands (a
  // doubled 255 as one 255).
  const std::string& CallerBytes() const { return callerBytes_; }
  const std::string& CallerText() const { return callerText_; }
  const VtermScreen& CallerScreen() const { return callerScreen_; }
  // The program's standard output: both local screens.
  const std::string& LocalOutput() const { return local_; }
  const VtermScreen& LocalScreen() const { return localScreen_; }
  const std::string& ErrorOutput() const { return stderr_; }

  // kPty only: whether the keyboard's terminal modes are as before the run.
  bool KeyboardRestored() const;
  // A terminal line only: whether its modes are as before the run (a
  // terminal that has hung up cannot be given its modes back).
  bool LineRestored() const;
  // kPty only: whether the program put the keyboard in raw mode (no echo, no
  // line editing) at the time of the call.
  bool KeyboardRaw() const;

  // Caller screen, local screen and raw stderr, for failure messages.
  std::string Describe() const;

 private:
  // Takes in whatever arrives until `done` holds or `deadline` passes.
  bool Pump(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);
  void TakeCaller(std::string_view bytes);
  void Reap(bool block);

  RunOptions options_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  int line_ = -1;       // the caller's end: what the program sends comes here
  int keys_ = -1;       // where the caller's keys go: line_, or a pipe pair's pipe to the program
  int childLine_ = -1;  // our copy of the program's end, to see what it has read
  std::vector<int> programEnds_;
  bool telnet_ = false;  // the caller's bytes carry telnet commands
  int stdout_ = -1;
  int unreadStdout_ = -1;  // localScreenTakesNothing: held open, never read
  int stderrFd_ = -1;
  int keyboard_ = -1;  // pipe write end or pty master
  int ptySlave_ = -1;
  bool ended_ = false;
  bool stopped_ = false;  // the caller no longer reads the line
  int exitCode_ = -1;
  long peakMemoryKib_ = 0;
  double cpuMs_ = 0, wallMs_ = 0;
  std::chrono::steady_clock::time_point started_;
  int callerSends_ = 0, localWrites_ = 0;
  std::function<void()> watch_;
  Timeout watchPeriod_{20};
  std::string callerBytes_, callerText_, local_, stderr_;
  VtermScreen callerScreen_;
  VtermScreen localScreen_;
  // Telnet decoding of the caller's stream across reads.
  int telnetState_ = 0;
  struct termios savedModes_ {};
  struct termios savedLineModes_ {};
};

}  // namespace yulden::e2e
