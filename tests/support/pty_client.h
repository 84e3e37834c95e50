#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/pty_pair.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {

// A real client program (telnet, ssh -tt, picocom) in a pseudo-terminal, as
// a caller runs it: the test reads the master as the caller's terminal, a
// UTF-8 one (libvterm), which answers the cursor position requests
// (ESC [ 6 n) where its cursor stands.
class PtyClient {
 public:
  // argv[0] is the program's path; `env` entries are added (TERM=xterm is
  // there already).
  explicit PtyClient(const std::vector<std::string>& argv,
                     const std::vector<std::string>& env = {});
  ~PtyClient();  // a client still running is killed
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  // Reads what the client shows until `text` has come after the place that
  // the last ReadUntil reached; false on the guard's timeout or when the
  // terminal closed first.
  bool ReadUntil(const std::string& text, Timeout timeout = kGenerous);
  // The caller types.
  void Type(const std::string& keys);
  // The caller hangs up: the terminal closes, the client gets SIGHUP.
  void HangUp();
  // The terminal's modes as the client set them.
  termios Modes() const;
  // Everything shown, and what came after the first cursor request.
  const std::string& Shown() const { return shown_; }
  const std::string& AfterProbe() const { return afterProbe_; }
  int CursorReports() const { return reports_; }
  std::string Screen() const { return screen_.Dump(); }
  // Exit code of the client, or -1 when it had not ended within the
  // timeout (it is then killed).
  int Wait(Timeout timeout = kGenerous);

  // Plays the visit that the door shows, answering each screen with a key
  // until the farewell has come: <MORE> with a blank, the wake-up menu with
  // E, the presents with 1, the tree and the refusal's prompt with x. The
  // screens answered, in order; empty on a timeout.
  std::vector<std::string> PlayVisit();

 private:
  bool Pump(Timeout timeout);
  void Take(const std::string& bytes);

  PtyPair pty_;
  pid_t pid_ = -1;
  VtermScreen screen_{VtermScreen::Input::kUtf8};
  std::string shown_, pending_, afterProbe_;
  std::size_t mark_ = 0;
  int reports_ = 0;
};

// Whether `bytes` are UTF-8 throughout, with at least one character past
// ASCII.
bool Utf8WithSomeOfIt(const std::string& bytes);

// A TCP port on 127.0.0.1 that nothing listens on just now.
int FreeTcpPort();

}  // namespace yulden::e2e
