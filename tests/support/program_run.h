#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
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
  // The descriptor number under which the child inherits the caller's line
  // (one end of a socketpair); -1 gives the child no line.
  int lineFd = 5;
  // The far end (a pseudo-terminal's master) of a device that the program
  // opens by its path, as a serial port; -1 for none. The run takes it over
  // and closes it. The caller's bytes then carry no telnet.
  int deviceMaster = -1;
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
  // first word is the path of the file that is executed, and the program's
  // path and `args` follow the last.
  std::vector<std::string> wrapper;
  std::string programName = "yulden";
  // The current directory of the run; empty: the LORD directory.
  std::string currentDir;
  // The program file is already in the LORD directory under `programName`
  // and is not copied again: runs side by side in one directory must not
  // rewrite a file that another of them is executing.
  bool programInPlace = false;
  std::string bbsName = "Test BBS";
  // "NAME=value" entries that are added or replace the defaults (LANG=C,
  // YULDEN_BBS_NAME, PATH, HOME).
  std::vector<std::string> env;
  // >= 0: the program runs as this user and group (a test running as root
  // uses it to meet file permissions as an ordinary sysop account would).
  uid_t user = static_cast<uid_t>(-1);
  gid_t group = static_cast<gid_t>(-1);
};

// One run of the program in a LORD directory, with the test as the caller on
// the other end of the line and as the sysop at the local screen.
// Player `number`, named `name` in LORD's codes, calls in on `node`: the
// node's drop file says so, and the options start the program on it.
RunOptions CallsIn(const LordDir& dir, int node, int number, const std::string& name,
                   RunOptions options = {});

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
  // The caller hangs up (on a device: the pseudo-terminal's master closes).
  void CloseLine();
  // The caller stops reading and the line fills up (a socket line only):
  // nothing more that the program sends can go out.
  void StopReadingUntilTheLineIsFull();
  void Kill(int signal);

  // Collect output until the caller has received `text` (telnet commands
  // taken out) or the predicate holds for the caller's screen. False on
  // timeout or when the program ended first.
  bool ReadUntil(std::string_view text, Timeout timeout = kGenerous);
  bool ReadUntil(const std::function<bool(const VtermScreen&)>& done,
                 Timeout timeout = kGenerous);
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
  // set), in KiB.
  long PeakMemoryKib() const { return peakMemoryKib_; }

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
  int line_ = -1;        // the caller's end
  int childLine_ = -1;   // our copy of the program's end, to see what it has read
  bool device_ = false;  // the line is a device's far end: no telnet
  int stdout_ = -1;
  int unreadStdout_ = -1;  // localScreenTakesNothing: held open, never read
  int stderrFd_ = -1;
  int keyboard_ = -1;    // pipe write end or pty master
  int ptySlave_ = -1;
  bool ended_ = false;
  bool stopped_ = false;  // the caller no longer reads the line
  int exitCode_ = -1;
  long peakMemoryKib_ = 0;
  std::string callerBytes_, callerText_, local_, stderr_;
  VtermScreen callerScreen_;
  VtermScreen localScreen_;
  // Telnet decoding of the caller's stream across reads.
  int telnetState_ = 0;
  struct termios savedModes_ {};
};

}  // namespace yulden::e2e
