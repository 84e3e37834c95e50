#include "platform/local_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/ansi.h"
#include "platform/cp437.h"
#include "platform/file_identity.h"
#include "platform/screen_writer.h"
#include "platform/signals.h"
#include "platform/terminal_keys.h"
#include "platform/terminal_mode.h"

namespace yulden {
namespace {

// How long the rest of a key sequence may take to follow its ESC.
constexpr int kSequenceGapMs = 30;

// True when `fd` has input (or its end) now, or within `ms`.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int n = poll(&p, 1, ms);
  return n > 0;
}

class FdTerminal : public LocalTerminal {
 public:
  FdTerminal(int in, int out, bool utf8, Clock& screenClock)
      : in_(in), out_(out), screen_(out, screenClock), utf8_(utf8) {
    outIsTty_ = isatty(out_) == 1;
    if (isatty(in_) == 1 && tcgetattr(in_, &saved_) == 0) {
      inIsTty_ = true;
      // The keyboard's terminal is often the screen too: its output stays
      // as it was found.
      RawMode mode;
      mode.rawOutput = false;
      raw_ = RawTermios(saved_, mode);
      // A terminal that takes no raw mode stays as it was: its keys then
      // come a line at a time, echoed by the terminal.
      rawOn_ = SetTerminalModes(in_, raw_);
      if (!rawOn_) SetTerminalModes(in_, saved_);
    }
  }
  ~FdTerminal() override { Restore(); }

  void Write(std::string_view cp437) override {
    if (screenIsLine_) return;
    if (utf8_) {
      screen_.Write(Cp437ToUtf8(cp437));
    } else {
      screen_.Write(cp437);
    }
  }

  std::string ReadKey() override {
    if (keyboardIsLine_) return "";
    ReadAvailable();
    std::string key = TakeKey(pending_, !ended_);
    if (key.empty() && !pending_.empty()) {
      // The start of a sequence: its rest comes at once or not at all.
      if (Readable(in_, kSequenceGapMs)) ReadAvailable();
      key = TakeKey(pending_, false);
    }
    return key;
  }

  int WaitFd() const override { return ended_ || keyboardIsLine_ ? -1 : in_; }

  bool ReadLine(std::string& line) override {
    line.clear();
    if (keyboardIsLine_) return false;
    // Keys typed before the question belong to the line.
    if (swallowLf_ && !pending_.empty()) {
      if (pending_[0] == '\n') pending_.erase(0, 1);
      swallowLf_ = false;
    }
    std::size_t end = pending_.find_first_of("\r\n");
    bool got = true;
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      // A CR LF pair ends one line, not two.
      std::size_t after = end + 1;
      if (pending_[end] == '\r' && after < pending_.size() && pending_[after] == '\n') ++after;
      swallowLf_ = pending_[end] == '\r' && after == pending_.size();
      pending_.erase(0, after);
    } else {
      line = pending_;
      pending_.clear();
      // Echo and line editing for the line, then raw mode again. A
      // terminal that refuses either is read as it is (it has hung up, or
      // keeps the mode it had).
      if (rawOn_) SetTerminalModes(in_, saved_);
      got = ReadLineBytes(line);
      if (rawOn_) rawOn_ = SetTerminalModes(in_, raw_);
    }
    // A terminal echoes what is typed; a line that came through a pipe is
    // shown here, so the screen reads as if it had been typed.
    if (got && !inIsTty_) Write(line + "\r\n");
    return got;
  }

  void Restore() override {
    if (rawOn_) {
      // A terminal that has hung up cannot be given its modes back, and
      // needs them no more.
      SetTerminalModes(in_, saved_);
      rawOn_ = false;
    }
    if (outIsTty_ && !restored_ && !screenIsLine_) {
      std::string reset(ansi::kReset);
      reset += ansi::kShowCursor;
      screen_.Write(reset);
    }
    restored_ = true;
  }

  void LeaveToCaller(std::optional<FileIdentity> lineIn,
                     std::optional<FileIdentity> lineOut) override {
    keyboardIsLine_ = lineIn && lineIn == IdentityOf(in_);
    screenIsLine_ = lineOut && lineOut == IdentityOf(out_);
  }

 private:
  // Reads what is there now into pending_, without waiting.
  void ReadAvailable() {
    while (!ended_ && pending_.size() < 4096 && Readable(in_, 0)) {
      char buf[512];
      ssize_t n = read(in_, buf, sizeof buf);
      if (n > 0) {
        pending_.append(buf, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buf) return;
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
      } else {
        ended_ = true;  // end of input, or a keyboard that is gone
      }
    }
  }

  // One line up to LF, without CR; false when the input ended first.
  bool ReadLineBytes(std::string& line) {
    bool any = !line.empty();
    for (;;) {
      char c;
      ssize_t n = read(in_, &c, 1);
      if (n < 0 && errno == EINTR) {
        if (HangupRequested()) return false;
        continue;
      }
      if (n <= 0) {
        // Ctrl-D on a terminal ends this line only; anything else ends input.
        if (!(inIsTty_ && n == 0)) ended_ = true;
        return any;
      }
      if (swallowLf_) {
        swallowLf_ = false;
        if (c == '\n') continue;
      }
      any = true;
      if (c == '\n') return true;
      if (c != '\r') line.push_back(c);
    }
  }

  int in_, out_;
  ScreenWriter screen_;
  bool utf8_;
  bool inIsTty_ = false, outIsTty_ = false;
  bool rawOn_ = false, restored_ = false, ended_ = false;
  bool swallowLf_ = false;  // the last line ended in CR: a LF after it is part of it
  bool keyboardIsLine_ = false, screenIsLine_ = false;  // the caller's, not the sysop's
  termios saved_{}, raw_{};
  std::string pending_;
};

}  // namespace

std::unique_ptr<LocalTerminal> MakeFdTerminal(int inFd, int outFd, bool utf8, Clock& screenClock) {
  return std::make_unique<FdTerminal>(inFd, outFd, utf8, screenClock);
}

std::unique_ptr<LocalTerminal> MakeStdioTerminal(bool utf8) {
  // A standard descriptor that was closed when the program started is
  // filled with /dev/null, so that nothing the program opens later (a file,
  // the signal pipe) is taken for the keyboard or the screen.
  // One poll tells of all three: a closed one answers POLLNVAL.
  pollfd standard[3] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  while (poll(standard, 3, 0) < 0 && errno == EINTR) {
  }
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if ((standard[fd].revents & POLLNVAL) == 0) continue;
    int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return MakeFdTerminal(STDIN_FILENO, STDOUT_FILENO, utf8);
}

}  // namespace yulden
