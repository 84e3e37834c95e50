/*
 * Drives the terminal from MakeFdTerminal through real descriptors: a pseudo-terminal for raw
 * mode, key decoding and restoring, and pipes for line input, echo and stuck or slow output. The
 * tests play the other end themselves, typing into the master or the input pipe and reading back
 * what was shown. The last two start from a pipe that is already full, so how Write ends depends
 * on a signal or on a reader thread. The hang-up flag belongs to the whole process, which is why
 * both clear it before they begin.
 */
#include "platform/local_terminal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/signals.h"
#include "tests/support/pty_pair.h"
#include "platform/terminal_keys.h"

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

    // Nothing is typed yet: an empty string means no key, and the call must not block.
    EXPECT_EQ(term->ReadKey(), "");
    ASSERT_EQ(write(pty.master, "x\x1b[A\x03\x7f", 7), 7);
    std::vector<std::string> keys;
    while (keys.size() < 4) {
      ASSERT_NE(term->WaitFd(), -1);
      std::string k = term->ReadKey();
      // An empty key is no failure here, as the bytes may still be on their way through the
      // terminal; the poll keeps the loop from spinning meanwhile.
      if (k.empty()) {
        pollfd p{term->WaitFd(), POLLIN, 0};
        poll(&p, 1, 1000);
      } else {
        keys.push_back(k);
      }
    }
    // With ISIG off, Ctrl-C comes through as the plain byte 3 instead of raising a signal. DEL
    // (0x7f) is handed over as backspace (0x08), and ESC [ A becomes one extended key.
    EXPECT_EQ(keys, (std::vector<std::string>{"x", Ext(scan::Up), "\x03", "\x08"}));

    term->Write("\xdb\r\n");
    term->Restore();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    term->Restore();
  }
  // The terminal may hand the output over in more than one piece.
  std::string shown;
  char buf[256];
  // The slave stays open, so no end of file can be counted on; 200 ms of silence ends the
  // collecting.
  for (pollfd p{pty.master, POLLIN, 0}; poll(&p, 1, 200) > 0;) {
    ssize_t n = read(pty.master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<std::size_t>(n));
  }
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.find("\u2588"), 0u) << shown;
  EXPECT_NE(shown.find("\x1b[0m\x1b[?25h"), std::string::npos);
  // First and last match at the same place means the sequence was sent once, although Restore ran
  // twice.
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

// A pipe as the local screen, made as small as a pipe gets and filled, so
// that it takes nothing until it is read.
struct FullScreen {
  int read = -1, write = -1;
  FullScreen() {
    int p[2];
    if (pipe(p) != 0) return;
    read = p[0];
    write = p[1];
    fcntl(write, F_SETPIPE_SZ, 4096);
    // Non-blocking only while filling: the loop below ends when a write fails on the full pipe,
    // where a blocking write would hang the test.
    fcntl(write, F_SETFL, O_NONBLOCK);
    const std::string fill(4096, '.');
    // The member named write hides the system call inside this struct, so the call needs its
    // leading colons.
    while (::write(write, fill.data(), fill.size()) > 0) {
    }
    fcntl(write, F_SETFL, 0);
  }
  ~FullScreen() {
    close(read);
    close(write);
  }
};

TEST(FdTerminal, AScreenThatTakesNothingIsLeftWhenTheRunIsToEnd) {
  InstallSignalHandlers();
  ClearHangupForTest();
  FullScreen screen;
  const int keyboard = open("/dev/null", O_RDONLY);
  auto term = MakeFdTerminal(keyboard, screen.write, false);
  std::thread sysop([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(getpid(), SIGTERM);
  });
  term->Write(std::string(10000, 'x'));  // waits until the signal, then gives up
  // Joined before the flag is checked, so the signal has been sent by then even if Write came back
  // earlier.
  sysop.join();
  EXPECT_TRUE(HangupRequested());
  term->Write("more");  // not waited for at all now
  term->Restore();
  EXPECT_EQ(fcntl(screen.write, F_GETFL) & O_NONBLOCK, 0);  // its mode as it was
  ClearHangupForTest();
  close(keyboard);
}

TEST(FdTerminal, AScreenThatTakesItsTimeGetsEverything) {
  ClearHangupForTest();
  FullScreen screen;
  const int keyboard = open("/dev/null", O_RDONLY);
  auto term = MakeFdTerminal(keyboard, screen.write, false);
  std::string shown;
  std::thread reader([&] {
    char buf[512];
    // The 4096 dots of the filling come out first. At no more than 512 bytes a millisecond, the
    // 104096 bytes need at least 204 reads, so Write has to outlast many short waits.
    while (shown.size() < 4096 + 100000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ssize_t n = read(screen.read, buf, sizeof buf);
      if (n <= 0) return;
      shown.append(buf, static_cast<std::size_t>(n));
    }
  });
  term->Write(std::string(100000, 'y'));
  // The string is filled by the reader thread without a lock; only after the join may this thread
  // look at it.
  reader.join();
  EXPECT_EQ(shown, std::string(4096, '.') + std::string(100000, 'y'));
  close(keyboard);
}

}  // namespace
}  // namespace yulden
