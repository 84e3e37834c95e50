#include "platform/local_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake_clock.h"
#include "platform/screen_writer.h"
#include "platform/signals.h"
#include "platform/terminal_keys.h"
#include "tests/support/pty_pair.h"

namespace yulden {
namespace {

using namespace std::string_literals;

// The s suffix keeps the NUL as a character, so the result is two bytes, NUL and then the code;
// read as a C string the literal would be empty.
std::string Ext(char code) { return "\0"s + code; }

TEST(FdTerminal, RawModeKeysAndRestoreOnATerminal) {
  PtyPair pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  {
    auto term = MakeFdTerminal(pty.slave, pty.slave, true);
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & ICRNL, 0u);

    EXPECT_EQ(term->ReadKey(), "");
    ASSERT_EQ(write(pty.master, "x\x1b[A\x03\x7f", 7), 7);
    std::vector<std::string> keys;
    while (keys.size() < 4) {
      ASSERT_NE(term->WaitFd(), -1);
      std::string k = term->ReadKey();
      if (k.empty()) {
        pollfd p{term->WaitFd(), POLLIN, 0};
        poll(&p, 1, 1000);
      } else {
        keys.push_back(k);
      }
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"x", Ext(scan::Up), "\x03", "\x08"}));

    term->Write("\xdb\r\n");
    term->Restore();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    term->Restore();
  }
  // The terminal may hand the output over in more than one piece: read up
  // to a marker of the test's own, written after everything the terminal
  // wrote (the poll's limit is a guard against a hang, never a measure).
  ASSERT_EQ(write(pty.slave, "#END", 4), 4);
  std::string shown;
  char buf[256];
  for (pollfd p{pty.master, POLLIN, 0};
       shown.find("#END") == std::string::npos && poll(&p, 1, 10'000) > 0;) {
    ssize_t n = read(pty.master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<std::size_t>(n));
  }
  ASSERT_NE(shown.find("#END"), std::string::npos) << shown;
  shown.erase(shown.find("#END"));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.find("\u2588"), 0u) << shown;
  EXPECT_NE(shown.find("\x1b[0m\x1b[?25h"), std::string::npos);
  EXPECT_EQ(shown.find("\x1b[0m\x1b[?25h"), shown.rfind("\x1b[0m\x1b[?25h"));
}

TEST(FdTerminal, PipeInputReadsLinesAndEndsWithoutSpinning) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  auto term = MakeFdTerminal(in[0], out[1], false);
  const char typed[] = "Yyes\r\ny\r\nno\n";
  ASSERT_EQ(write(in[1], typed, sizeof typed - 1), static_cast<ssize_t>(sizeof typed - 1));
  // With the only writing end closed, the reader gets end of file once the typed bytes are used
  // up, which the last three input checks rely on.
  close(in[1]);
  std::string line;
  EXPECT_EQ(term->ReadKey(), "Y");
  EXPECT_TRUE(term->ReadLine(line));
  EXPECT_EQ(line, "yes");
  EXPECT_TRUE(term->ReadLine(line));  // CR LF ended the line before: no empty line
  EXPECT_EQ(line, "y");
  EXPECT_EQ(term->ReadKey(), "n");
  EXPECT_TRUE(term->ReadLine(line));
  EXPECT_EQ(line, "o");
  EXPECT_FALSE(term->ReadLine(line));
  EXPECT_EQ(term->ReadKey(), "");
  EXPECT_EQ(term->WaitFd(), -1);

  term->Write("\xdb");
  term->Restore();  // not a terminal: nothing more is written
  close(out[1]);
  char buf[64];
  ssize_t n = read(out[0], buf, sizeof buf);
  // Lines from a pipe are echoed, as a terminal would have shown them.
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "yes\r\ny\r\no\r\n\xdb");
  close(in[0]);
  close(out[0]);
}

// A pipe as the local screen, made as small as a pipe gets (its size set and
// checked) and filled, so that it takes nothing until it is read: a pipe
// makes room only as its reader reads.
struct FullScreen {
  int read = -1, write = -1;
  int size = 0;        // what the pipe holds
  std::string filled;  // what fills it
  FullScreen() {
    int p[2];
    if (pipe(p) != 0) return;
    read = p[0];
    write = p[1];
    size = fcntl(write, F_SETPIPE_SZ, 4096);
    if (size != fcntl(write, F_GETPIPE_SZ)) size = -1;
    fcntl(write, F_SETFL, O_NONBLOCK);
    const std::string fill(4096, '.');
    for (ssize_t n; (n = ::write(write, fill.data(), fill.size())) > 0;)
      filled.append(static_cast<std::size_t>(n), '.');
    fcntl(write, F_SETFL, 0);
    fcntl(read, F_SETFL, O_NONBLOCK);  // the test's own end
  }
  ~FullScreen() {
    close(read);
    close(write);
  }
  // What the screen shows now, without waiting.
  std::string Take() const {
    std::string shown;
    char buf[8192];
    for (ssize_t n; (n = ::read(read, buf, sizeof buf)) > 0;)
      shown.append(buf, static_cast<std::size_t>(n));
    return shown;
  }
};

// The screen's writes wait on a fake clock: the sysop's SIGTERM comes well
// before the writer would give up on its own, and the wait ends at that
// moment, not at the writer's own limit.
TEST(FdTerminal, AScreenThatTakesNothingIsLeftWhenTheRunIsToEnd) {
  InstallSignalHandlers();
  ClearHangupForTest();
  FullScreen screen;
  ASSERT_GT(screen.size, 0);
  ASSERT_FALSE(screen.filled.empty());
  const int keyboard = open("/dev/null", O_RDONLY);
  FakeClock clock;
  auto term = MakeFdTerminal(keyboard, screen.write, false, clock);
  const MonoNanos start = clock.Now();
  constexpr MonoNanos kSignalAt = ScreenWriter::kStall / 4;
  clock.At(start + kSignalAt, [] { raise(SIGTERM); });
  term->Write(std::string(10000, 'x'));  // waits until the signal, then gives up
  EXPECT_TRUE(HangupRequested());
  EXPECT_EQ(clock.Now() - start, kSignalAt);
  term->Write("more");  // not waited for at all now
  EXPECT_EQ(clock.Now() - start, kSignalAt);
  term->Restore();
  EXPECT_EQ(fcntl(screen.write, F_GETFL) & O_NONBLOCK, 0);  // its mode as it was
  // Nothing of it went out but what the screen had room for.
  EXPECT_EQ(screen.Take(), screen.filled);
  ClearHangupForTest();
  close(keyboard);
}

// A screen that takes a pipe's worth every 30 ms on the fake clock: never
// as long as the writer waits without progress (200 ms), and all of 100,000
// bytes well within its 1 s in all. It gets everything, in order.
TEST(FdTerminal, AScreenThatTakesItsTimeGetsEverything) {
  ClearHangupForTest();
  FullScreen screen;
  ASSERT_GE(screen.size, 4096);
  const int keyboard = open("/dev/null", O_RDONLY);
  FakeClock clock;
  constexpr MonoNanos kEvery = 30 * kSecond / 1000;
  std::string shown;
  std::function<void()> take = [&] {
    shown += screen.Take();
    clock.At(clock.Now() + kEvery, take);
  };
  auto term = MakeFdTerminal(keyboard, screen.write, false, clock);
  const MonoNanos start = clock.Now();
  clock.At(start + kEvery, take);
  const std::string text(100000, 'y');
  term->Write(text);
  EXPECT_LT(clock.Now() - start, ScreenWriter::kMost);
  shown += screen.Take();
  EXPECT_EQ(shown, screen.filled + text);
  close(keyboard);
}

}  // namespace
}  // namespace yulden
