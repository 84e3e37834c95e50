#include "door/door.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "door/fake_clock.h"
#include "door/fake_line.h"
#include "door/fake_terminal.h"
#include "door/program_end.h"
#include "door/signals.h"

namespace yulden {
namespace {

const std::string ESC = "\x1b";

// A door over a fake line, run in a scratch directory (DEBUG.MUL lands there).
class DoorTest : public ::testing::Test {
 protected:
  DoorTest() : door(terminal, clock, FakeLineFactory(line)) {}

  void SetUp() override {
    char pattern[] = "/tmp/yulden-door-XXXXXX";
    dir = mkdtemp(pattern);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  void TearDown() override {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }

  void OpenRemote(bool ansi, std::int32_t speed = 38400) {
    door.State().ansiEnabled = ansi;
    door.State().line.lineSpeed = speed;
    door.OpenDoor();
    line.sent.clear();
  }
  std::string Log() {
    std::ifstream in(dir / "DEBUG.MUL", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  FakeTerminal terminal;
  FakeClock clock;
  FakeLine::Shared line;
  Door door;
  std::filesystem::path dir, old;
};

TEST_F(DoorTest, DoorCodesBecomeColoursOnlyWithAnsi) {
  OpenRemote(true);
  door.PrintText("\x03" "6Time Has EXPIRED\x03" "0");
  EXPECT_EQ(line.sent, ESC + "[0;1;5;31;40mTime Has EXPIRED" + ESC + "[0m");
  EXPECT_EQ(terminal.written, line.sent);

  line.sent.clear();
  door.State().ansiEnabled = false;
  door.PrintText("\x03" "6Time Has EXPIRED\x03" "0");
  EXPECT_EQ(line.sent, "Time Has EXPIRED");
}

TEST_F(DoorTest, OddDoorCodes) {
  OpenRemote(true);
  struct Case {
    std::string text, sent;
  } cases[] = {
      {"ab\x03", "ab"},                               // lone 3 at the end
      {"\x03" "0x", ESC + "[0mx"},                    // code 0: grey on black
      {"\x03" "ax", ESC + "[0mx"},                    // 'a' gives 42: grey on black
      {"\x03:x", ESC + "[0;35;40mx"},                 // ':' gives 3: magenta
      {"\x03[x", ESC + "[0;1;5;37;40mx"},             // 36: blinking white
  };
  for (const Case& c : cases) {
    line.sent.clear();
    door.PrintText(c.text);
    EXPECT_EQ(line.sent, c.sent) << c.text;
  }
}

TEST(DoorColorPair, EverySelector) {
  const char* selectors = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ[";
  const std::pair<int, int> pairs[] = {
      {11, 0}, {14, 0}, {5, 0}, {15, 1}, {2, 0}, {28, 0}, {1, 0}, {15, 0}, {10, 0},
      {14, 1}, {13, 1}, {11, 1}, {7, 1}, {14, 2}, {15, 2}, {15, 3}, {14, 3}, {0, 3},
      {15, 4}, {14, 4}, {11, 4}, {10, 4}, {15, 5}, {14, 5}, {0, 5}, {0, 6}, {11, 6},
      {14, 6}, {15, 6}, {0, 7}, {1, 7}, {14, 7}, {15, 7}, {23, 0}, {30, 0}, {31, 0}};
  for (int i = 0; i < 36; ++i)
    EXPECT_EQ(DoorColorPair(selectors[i]), pairs[i]) << selectors[i];
  for (char other : {'0', 'a', '\\', '/', ' ', '\xC8'})
    EXPECT_EQ(DoorColorPair(other), std::make_pair(7, 0)) << other;
}

TEST(AnsiColorSequence, EveryPaletteColourAndTheSpecialPairs) {
  const char* digit = "04261537";  // ANSI digits of palette colours 0..7
  for (int fg = 0; fg < 32; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      std::string expected;
      if (fg == 7 && bg == 0) {
        expected = "0";
      } else if (fg == 0 && bg == 7) {
        expected = "0;7";
      } else {
        int c = fg % 16;
        expected = "0;";
        if (c >= 8) expected += "1;";
        if (fg >= 16) expected += "5;";
        expected += std::string("3") + digit[c % 8] + ";4" + digit[bg];
      }
      EXPECT_EQ(AnsiColorSequence(fg, bg), ESC + "[" + expected + "m") << fg << "," << bg;
    }
  }
  EXPECT_EQ(AnsiColorSequence(2, 0), ESC + "[0;32;40m");
  EXPECT_EQ(AnsiColorSequence(15, 1), ESC + "[0;1;37;44m");
  EXPECT_EQ(AnsiColorSequence(7, 1), ESC + "[0;37;44m");
  EXPECT_EQ(AnsiColorSequence(32, 0), "");
  EXPECT_EQ(AnsiColorSequence(7, 8), "");
}

TEST_F(DoorTest, SetColorMoveCursorAndClearScreen) {
  OpenRemote(true);
  door.SetColor(0, 0);
  EXPECT_EQ(line.sent, "");
  door.SetColor(7, 0);
  door.SetColor(14, 0);
  door.SetColor(14, 0);
  EXPECT_EQ(line.sent, ESC + "[0m" + ESC + "[0;1;33;40m" + ESC + "[0;1;33;40m");

  door.State().ansiEnabled = false;
  line.sent.clear();
  door.SetColor(14, 0);
  door.MoveCursor(5, 12);
  door.ClearScreen();
  EXPECT_EQ(line.sent, ESC + "[5;12H\f");
}

TEST_F(DoorTest, LocalModeSendsNothingButShowsEverything) {
  door.State().ansiEnabled = true;
  door.OpenDoor();  // line speed 0
  EXPECT_TRUE(door.State().localMode);
  door.PrintText("Hello");
  door.MoveCursor(1, 1);
  EXPECT_EQ(line.sendAttempts, 0);
  EXPECT_FALSE(line.opened);
  EXPECT_EQ(terminal.written, "Hello" + ESC + "[1;1H");
  EXPECT_THROW(door.CloseDoor(), ProgramEnd);
  EXPECT_FALSE(line.closed);
}

TEST_F(DoorTest, NewLinesAndCenterText) {
  OpenRemote(false);
  door.NewLines(0);
  door.NewLines(1);
  door.NewLines(2);
  EXPECT_EQ(line.sent, "\r\n\r\n\r\n\r\n");
  EXPECT_EQ(CenterText("(**CARRIER DROPPED**)"), std::string(29, ' ') + "(**CARRIER DROPPED**)");
  EXPECT_EQ(CenterText("\x03" "6ab\x03" "0"), std::string(38, ' ') + "\x03" "6ab\x03" "0");
  EXPECT_EQ(StripDoorCodes("a\x03\x03xb\x03"), "ab");
}

TEST_F(DoorTest, LineSpeedsOutsideTheListEndTheRunWithALogLine) {
  door.State().line.lineSpeed = 14400;
  EXPECT_THROW(door.OpenDoor(), ProgramEnd);
  EXPECT_FALSE(line.opened);
  EXPECT_NE(terminal.written.find("Error Initializing Port!\r\n"), std::string::npos);
  std::string log = Log();
  EXPECT_EQ(log.rfind("Invalid Baudrate Error!   Date >12-24-2001 18:00:00\r\n", 0), 0u) << log;
  EXPECT_EQ(log.size(), std::string("Invalid Baudrate Error!   Date >12-24-2001 18:00:00\r\n").size());

  Door other(terminal, clock, FakeLineFactory(line));
  other.State().line.lineSpeed = 115200;
  other.OpenDoor();
  EXPECT_TRUE(line.opened);
  EXPECT_EQ(line.carrierMode, 1);
  EXPECT_THROW(other.CloseDoor(), ProgramEnd);
  EXPECT_TRUE(line.closed);
}

TEST_F(DoorTest, LostCarrierEndsTheRunWithTheLocalMessageOnly) {
  OpenRemote(true);
  line.carrierLost = true;
  EXPECT_THROW(door.PrintText("x"), ProgramEnd);
  EXPECT_EQ(line.sent, "");
  EXPECT_NE(terminal.written.find(std::string(29, ' ') + "(**CARRIER DROPPED**)\r\n"),
            std::string::npos);
  EXPECT_TRUE(line.closed);
}

TEST_F(DoorTest, ACarrierFoundGoneWhileReadingEndsTheWaitForAKey) {
  OpenRemote(false);
  line.dropCarrierWhenDrained = true;
  EXPECT_THROW(door.WaitForAnyKey(), ProgramEnd);
  EXPECT_NE(terminal.written.find("(**CARRIER DROPPED**)"), std::string::npos);
}

TEST_F(DoorTest, ALineThatTakesNothingEndsTheRunWithTheWriteError) {
  OpenRemote(false);
  line.refuseSends = 99;
  door.PrintText("ok");  // 99 failures, then it goes
  EXPECT_EQ(line.sent, "ok");
  line.refuseSends = 1000;
  EXPECT_THROW(door.PrintText("x"), ProgramEnd);
  EXPECT_NE(terminal.written.find("Error Writing Character to Com Port.  \r\n"), std::string::npos);
  EXPECT_EQ(Log().rfind("Error Writing Character to Com Port.   Date >", 0), 0u);
}

TEST_F(DoorTest, PromptKeyTakesOnlyAllowedKeysAndEchoesTheBlank) {
  OpenRemote(false);
  door.SetTimeLimit(600);
  line.incoming = {'9', 'a', '\r', '3'};
  EXPECT_EQ(door.PromptKey(" ", "", "12345678"), "3");
  EXPECT_EQ(line.sent, "  \r\n");

  terminal.keys = {std::string("\0H", 2), "`", "/", "\r"};
  EXPECT_EQ(door.PromptKey(" ", "", ""), "\r");
  terminal.keys = {"\b"};
  EXPECT_EQ(door.PromptKey(" ", "", ""), "\b");
  clock.At(clock.Now() + 5 * kSecond, [&] { line.incoming.push_back('E'); });
  EXPECT_EQ(door.PromptKey(" ", "", "EeFf"), "E");
}

TEST_F(DoorTest, AKeyThatArrivesWhileTheCarrierIsLookedAtIsNotSleptPast) {
  OpenRemote(false);
  door.SetTimeLimit(60);
  // The key comes in at each look at the carrier up to the one just before
  // the wait (the prompt's print takes two, the wait for any key none):
  // the wait sees it at once instead of sleeping to the time limit.
  for (int check = 1; check <= 5; ++check) {
    SCOPED_TRACE(check);
    const MonoNanos start = clock.Now();
    line.arriveAtCarrierCheck = "k";
    line.carrierChecksUntilArrival = check;
    EXPECT_EQ(door.PromptKey(" ", "", ""), "k");
    EXPECT_EQ(clock.Now(), start);
    if (check > 2) continue;
    line.arriveAtCarrierCheck = "m";
    line.carrierChecksUntilArrival = check;
    EXPECT_EQ(door.WaitForAnyKey(), "m");
    EXPECT_EQ(clock.Now(), start);
  }
}

TEST_F(DoorTest, LocalKeysComeBeforeRemoteOnes) {
  OpenRemote(false);
  terminal.keys = {"L"};
  line.incoming = {'R'};
  EXPECT_EQ(door.ReadKey(), "L");
  EXPECT_EQ(door.ReadKey(), "R");
  EXPECT_EQ(door.ReadKey(), "");
}

TEST_F(DoorTest, TimeUpWhileWaitingEndsTheVisitTwoSecondsLater) {
  OpenRemote(true);
  door.SetTimeLimit(60);
  MonoNanos start = clock.Now();
  clock.At(start + 70 * kSecond, [] { FAIL() << "waited past the limit"; });
  EXPECT_THROW(door.PromptKey(" ", "", ""), ProgramEnd);
  EXPECT_EQ(line.sent, " \r\n\r\n" + ESC + "[0;1;5;31;40mTime Has EXPIRED" + ESC + "[0m\r\n\r\n");
  MonoNanos took = clock.Now() - start;
  EXPECT_GE(took, 62 * kSecond);
  EXPECT_LT(took, 63 * kSecond);
  EXPECT_NE(terminal.written.find(std::string(80, ' ')), std::string::npos);
}

TEST_F(DoorTest, ALimitThatEndsAfterMidnightStillEnds) {
  clock.SetDate({2001, 12, 24, 23, 59, 30});
  OpenRemote(false);
  door.SetTimeLimit(60);
  MonoNanos start = clock.Now();
  EXPECT_THROW(door.PromptKey(" ", "", ""), ProgramEnd);
  EXPECT_NE(line.sent.find("Time Has EXPIRED"), std::string::npos);
  EXPECT_LT(clock.Now() - start, 63 * kSecond);
}

TEST_F(DoorTest, APromptWithNoKeyboardLeftAndNoLineEndsTheRun) {
  door.OpenDoor();  // local; the fake keyboard has no keys and no descriptor
  door.SetTimeLimit(3600);
  MonoNanos start = clock.Now();
  EXPECT_THROW(door.PromptKey(" ", "", ""), ProgramEnd);
  EXPECT_EQ(clock.Now(), start);  // ended at once, not at the time limit
  EXPECT_NE(terminal.written.find("(**CARRIER DROPPED**)"), std::string::npos);
}

TEST_F(DoorTest, ALimitOfZeroEndsTheFirstPrompt) {
  OpenRemote(false);
  door.SetTimeLimit(0);
  line.incoming = {'x'};
  EXPECT_THROW(door.PromptKey(" ", "", ""), ProgramEnd);
  EXPECT_NE(line.sent.find("Time Has EXPIRED"), std::string::npos);
}

TEST_F(DoorTest, PauseSecondsEatsKeys) {
  OpenRemote(false);
  line.incoming = {'a', 'b'};
  MonoNanos start = clock.Now();
  door.PauseSeconds(2);
  EXPECT_EQ(clock.Now() - start, 2 * kSecond);
  EXPECT_TRUE(line.incoming.empty());
}

TEST_F(DoorTest, LockPauseLastsAsLongAsTickPauseAndLeavesKeysAlone) {
  OpenRemote(false);
  for (int n : {0, 1, 18, 54}) {
    for (MonoNanos offset : {MonoNanos{0}, kTick / 2, kTick - 1}) {
      clock.SleepUntil((clock.Now() / kTick + 1) * kTick + offset);
      MonoNanos start = clock.Now();
      clock.At(start + kTick / 3, [&] { line.incoming.push_back('k'); });
      door.LockPause(n);
      MonoNanos took = clock.Now() - start;
      EXPECT_LE(took, n * kTick) << n << " " << offset;
      EXPECT_GE(took, n == 0 ? 0 : (n - 1) * kTick) << n << " " << offset;
    }
  }
  clock.Advance(kSecond);  // the events of the pauses of 0 ticks
  EXPECT_EQ(line.incoming.size(), 12u);
}

TEST_F(DoorTest, LockPauseEndsTheRunAtOnceWhenTheCallerLeaves) {
  OpenRemote(false);
  MonoNanos start = clock.Now();
  clock.At(start + kSecond / 4, [&] { line.carrierLost = true; });
  EXPECT_THROW(door.LockPause(54), ProgramEnd);
  EXPECT_EQ(clock.Now() - start, kSecond / 4);
  EXPECT_NE(terminal.written.find("(**CARRIER DROPPED**)"), std::string::npos);

  // SIGHUP and SIGTERM count as the caller gone, the door open or not.
  for (int signal : {SIGHUP, SIGTERM}) {
    Door unopened(terminal, clock, FakeLineFactory(line));
    InstallSignalHandlers();
    ClearHangupForTest();
    start = clock.Now();
    clock.At(start + kSecond, [signal] { raise(signal); });
    EXPECT_THROW(unopened.LockPause(54), ProgramEnd);
    EXPECT_EQ(clock.Now() - start, kSecond);
    ClearHangupForTest();
  }
}

TEST_F(DoorTest, LockPauseUnderAHeldLockIsAPlainPause) {
  OpenRemote(false);
  HangupDeferral held;
  line.carrierLost = true;
  MonoNanos start = clock.Now();
  door.LockPause(18);
  EXPECT_GE(clock.Now() - start, 17 * kTick);
}

TEST_F(DoorTest, TickPauseLastsBetweenNMinusOneAndNTicks) {
  for (int n : {0, 1, 2, 18, 54}) {
    for (MonoNanos offset : {MonoNanos{0}, MonoNanos{1}, kTick / 2, kTick - 1}) {
      clock.SleepUntil((clock.Now() / kTick + 1) * kTick + offset);
      MonoNanos start = clock.Now();
      door.TickPause(n);
      MonoNanos took = clock.Now() - start;
      EXPECT_LE(took, n * kTick) << n << " " << offset;
      EXPECT_GE(took, n == 0 ? 0 : (n - 1) * kTick) << n << " " << offset;
    }
  }
}

TEST_F(DoorTest, WaitKeyEndsAtTheTickBoundaryOrAtOnceWithAKey) {
  OpenRemote(false);
  clock.SleepUntil((clock.Now() / kTick + 1) * kTick + kTick / 2);
  MonoNanos start = clock.Now();
  EXPECT_EQ(door.WaitKey(2), "");
  EXPECT_EQ(clock.Now(), (start / kTick + 2) * kTick);  // 1.5 ticks: the second boundary

  start = clock.Now();
  clock.At(start + kTick / 3, [this] { line.incoming.push_back('k'); });
  EXPECT_EQ(door.WaitKey(2), "k");
  EXPECT_EQ(clock.Now(), start + kTick / 3);

  terminal.keys.push_back("l");
  start = clock.Now();
  EXPECT_EQ(door.WaitKey(0), "l");
  EXPECT_EQ(door.WaitKey(0), "");
  EXPECT_EQ(clock.Now(), start);
}

// The same bytes through the real line over a socketpair, as a caller gets them.
TEST(DoorOverASocket, CallerBytesWithAndWithoutAnsi) {
  struct Case {
    bool ansi;
    std::function<void(Door&)> print;
    std::string received;
  } cases[] = {
      {true, [](Door& d) { d.PrintText("\x03" "6Time Has EXPIRED\x03" "0"); },
       ESC + "[0;1;5;31;40mTime Has EXPIRED" + ESC + "[0m"},
      {false, [](Door& d) { d.PrintText("\x03" "6Time Has EXPIRED\x03" "0"); }, "Time Has EXPIRED"},
      {true, [](Door& d) { d.MoveCursor(5, 12); }, ESC + "[5;12H"},
      {false, [](Door& d) { d.MoveCursor(5, 12); }, ESC + "[5;12H"},
      {false, [](Door& d) { d.ClearScreen(); }, "\f"},
      {true, [](Door& d) { d.ClearScreen(); }, ESC + "[2J"},
      {false, [](Door& d) { d.PrintText("\xff"); }, "\xff\xff"},  // telnet doubles 255
  };
  for (const Case& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    FakeTerminal terminal;
    FakeClock clock;
    {
      Door door(terminal, clock, DefaultLineFactory(clock));
      door.State().ansiEnabled = c.ansi;
      door.State().line.lineSpeed = 38400;
      door.State().line.portNumber = pair[1];
      door.OpenDoor();
      c.print(door);
    }
    close(pair[1]);
    std::string received;
    char buf[256];
    for (ssize_t n; (n = read(pair[0], buf, sizeof buf)) > 0;) received.append(buf, n);
    close(pair[0]);
    EXPECT_EQ(received, c.received) << c.ansi << " " << received;
  }
}

}  // namespace
}  // namespace yulden
