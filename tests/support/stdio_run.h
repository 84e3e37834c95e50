#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {

// One run of the program as a board that runs doors on standard input and
// output starts it: the caller's connection is the program's descriptors 0
// and 1, the drop file names port 0, and there is no other local screen or
// keyboard. The test is the caller at the connection's far end.
class StdioRun {
 public:
  enum class Connection {
    kSocket,    // one end of a socketpair as descriptors 0 and 1
    kTerminal,  // a pseudo-terminal's slave as descriptors 0 and 1
    kPipePair,  // one pipe to descriptor 0, another from descriptor 1
  };
  static const char* Name(Connection connection);

  // Runs `program` (copied into `dir`) with `args`, the LORD directory as
  // current directory, LANG=C, YULDEN_BBS_NAME="Test BBS" and `env`.
  StdioRun(const LordDir& dir, Connection connection, std::vector<std::string> args,
           std::vector<std::string> env = {});
  ~StdioRun();  // a child still running is killed
  StdioRun(const StdioRun&) = delete;
  StdioRun& operator=(const StdioRun&) = delete;

  void SendKeys(std::string_view bytes);
  // The caller hangs up: its end of the connection closes (for a pipe pair,
  // the pipe to the program; the one from it is still read).
  void HangUp();
  // Until the caller has received `text` (a doubled 255 on the socket
  // counted as one); false on timeout or when the program ended first.
  bool ReadUntil(std::string_view text, Timeout timeout = kGenerous);
  // Exit code, or -1 when the program had not ended within the timeout.
  int Wait(Timeout timeout = kGenerous);

  // kTerminal only: whether the terminal's modes are as before the run (a
  // terminal that has hung up cannot be given its modes back).
  bool TerminalRestored() const;

  const std::string& CallerText() const { return text_; }
  const VtermScreen& CallerScreen() const { return screen_; }
  std::string Describe() const;

 private:
  bool Pump(std::string_view text, Timeout timeout, bool untilEnd);

  Connection connection_;
  pid_t pid_ = -1;
  int toProgram_ = -1;    // where the caller's keys go
  int fromProgram_ = -1;  // where the caller's bytes come from
  int stderr_ = -1;
  int slave_ = -1;  // kTerminal: the program's terminal, to look at its modes
  termios saved_{};
  bool ended_ = false;
  int exitCode_ = -1;
  bool iac_ = false;  // the last byte on the socket was an unpaired 255
  std::string text_, errors_;
  VtermScreen screen_;
};

}  // namespace yulden::e2e
