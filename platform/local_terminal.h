#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_identity.h"

namespace yulden {

// The sysop's side: standard output is both local screens, standard input
// the local keyboard.
class LocalTerminal {
 public:
  virtual ~LocalTerminal() = default;

  // Writes code-page-437 bytes (ANSI sequences pass as they are), at once,
  // translated to UTF-8 when the locale asks for it.
  virtual void Write(std::string_view cp437) = 0;
  // A waiting key, without waiting: "" when none, one character, or
  // character 0 and a PC scan code for an extended key.
  virtual std::string ReadKey() = 0;
  // Readable when keys arrive; -1 once the keyboard can give no more keys.
  virtual int WaitFd() const = 0;
  // Reads one whole line typed by the sysop (echoed, editable), without its
  // line end. Returns false at the end of input.
  virtual bool ReadLine(std::string& line) = 0;
  // Leaves the terminal as it was found: raw mode off, cursor visible,
  // colours reset. Safe to call more than once.
  virtual void Restore() = 0;
  // The caller's line, read from `lineIn` and written to `lineOut`, may be
  // this very terminal (the stdio door, shared_console). What of the terminal
  // is the same file as the line is the caller's from then on: such a
  // keyboard is not read, such a screen is not written (nor reset at the
  // end), so that each byte reaches the caller once, through the line.
  virtual void LeaveToCaller(std::optional<FileIdentity> /*lineIn*/,
                             std::optional<FileIdentity> /*lineOut*/) {}
};

// Standard input and output; raw mode while standard input is a terminal.
std::unique_ptr<LocalTerminal> MakeStdioTerminal(bool utf8);

// The local terminal over any pair of descriptors (MakeStdioTerminal uses 0
// and 1). `utf8` turns on the translation of code page 437 on output. The
// screen's writes wait on `screenClock` (a test gives a fake one).
std::unique_ptr<LocalTerminal> MakeFdTerminal(int inFd, int outFd, bool utf8,
                                              Clock& screenClock = SystemClock());

}  // namespace yulden
