// The program's entry and the Door console seen from outside: the usage
// screen, silent faults, and a visit over a socketpair with the test as the
// caller (refusal screen, then the closing scene's "<MORE>").
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <termios.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_pair.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {
namespace {

const std::string kIac = "\xff";
const std::string kXon = "\x11";
const std::string kXoff = "\x13";

bool AtRefusalPrompt(const VtermScreen& s) { return s.Contains("Press a key, Bob"); }
bool AtMore(const VtermScreen& s) { return s.Text(22, 1, 6) == "<MORE>"; }
bool AtFarewell(const VtermScreen& s) {
  return s.Contains("Escorting you back to Other Places on Test BBS");
}

// A DEBUG.MUL line: the fault's text, " Date >", mm-dd-yyyy, a blank, hh:mm:ss.
const std::regex kLogLine(R"((.+) Date >(\d\d-\d\d-\d{4}) (\d\d):(\d\d):(\d\d))");

// The carrier message, centred: 29 blanks and the text, in light red.
void ExpectCarrierDropped(const ProgramRun& run) {
  const VtermScreen& local = run.LocalScreen();
  int row = local.FindRow("(**CARRIER DROPPED**)");
  ASSERT_NE(row, 0) << run.Describe();
  EXPECT_EQ(local.Row(row), std::string(29, ' ') + "(**CARRIER DROPPED**)");
  EXPECT_EQ(local.Cell(row, 30).fg, 12);
  EXPECT_EQ(run.CallerText().find("CARRIER"), std::string::npos);
}

class DoorE2e : public ::testing::Test {
 protected:
  // A player who has had today's visit, so the run shows the refusal and
  // waits at its single-key prompt, then at the closing scene's "<MORE>".
  ProgramRun& StartRepeatVisit(DropFile drop = {}, RunOptions options = {}) {
    drop.commPort = std::to_string(options.lineFd);
    dir_.WritePlayers({"Bob", "Alice"});
    dir_.WriteDayStamp(drop.playerNumber, TodayDayNumber());
    run_ = std::make_unique<ProgramRun>(dir_, CallsIn(dir_, 1, drop, options));
    return *run_;
  }

  ProgramRun& StartAtPrompt(DropFile drop = {}, RunOptions options = {}) {
    ProgramRun& run = StartRepeatVisit(drop, options);
    EXPECT_TRUE(run.ReadUntil(AtRefusalPrompt)) << run.Describe();
    return run;
  }

  // The same visit over a serial device that the program opens itself: the
  // slave of `pty` by its path, the test at the master.
  ProgramRun& StartRepeatVisitOnDevice(PtyPair& pty, DropFile drop = {}, RunOptions options = {}) {
    drop.commMethod = "INTERNAL";
    drop.commPort = ptsname(pty.master);
    dir_.WritePlayers({"Bob", "Alice"});
    dir_.WriteDayStamp(drop.playerNumber, TodayDayNumber());
    options.line = RunOptions::Line::kDevice;
    options.deviceMaster = std::exchange(pty.master, -1);
    run_ = std::make_unique<ProgramRun>(dir_, CallsIn(dir_, 1, drop, options));
    return *run_;
  }

  // Sends `chunks` as separate reads: each is taken off the line before the
  // next goes, then the program is given a moment to act on them.
  void SendApart(ProgramRun& run, const std::vector<std::string>& chunks) {
    for (const std::string& chunk : chunks) {
      run.SendKeys(chunk);
      EXPECT_TRUE(run.WaitLineDrained());
    }
    run.Settle();
  }

  // DEBUG.MUL must hold exactly one line; returns its text before " Date >".
  std::string OnlyLogLine() {
    std::vector<std::string> lines = dir_.ReadLines("DEBUG.MUL");
    EXPECT_EQ(lines.size(), 1u) << dir_.ReadFile("DEBUG.MUL");
    if (lines.empty()) return "";
    std::smatch m;
    EXPECT_TRUE(std::regex_match(lines.back(), m, kLogLine)) << lines.back();
    return m.empty() ? "" : m[1].str();
  }

  // No file but those the visit started with (and DEBUG.MUL): no lock left.
  void ExpectNothingLeftLocked() {
    std::set<std::string> files = dir_.FileNames();
    files.erase("DEBUG.MUL");
    EXPECT_EQ(files, (std::set<std::string>{"INFO.1", "PLAYER.DAT", "YULDEN.DTE", "yulden"}));
  }

  LordDir dir_;
  std::unique_ptr<ProgramRun> run_;
};

TEST_F(DoorE2e, NoCommandLineTextShowsTheUsageScreen) {
  RunOptions options;
  options.line = RunOptions::Line::kNone;
  ProgramRun run(dir_, options);
  EXPECT_EQ(run.Wait(), 0);
  const std::vector<std::string> expected = {
      "YULDEN - ver 01 (Christmas 2001)  compiled December, 2001",
      "",
      "",
      "",
      "YULDEN can't be run from the command line..(other than to install,",
      "uninstall)",
      "",
      "To install it, copy YULDEN.EXE to your LORD directory, and type",
      "YULDEN INSTALL <ENTER>",
      "",
      "YULDEN will then be controlled automagically by LORD.",
      "",
      "When it's time to remove YULDEN, type YULDEN UNINSTALL <ENTER>",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(run.LocalScreen().Row(static_cast<int>(i) + 1), expected[i])
        << "row " << i + 1 << "\n"
        << run.Describe();
  }
  EXPECT_FALSE(dir_.Exists("DEBUG.MUL"));
}

TEST_F(DoorE2e, CommandLineNamingNoNodeEndsSilentlyWithALogLine) {
  for (const std::string arg : {"   ", "HELLO"}) {
    SCOPED_TRACE("command line '" + arg + "'");
    LordDir dir;
    dir.WriteDropFile(0, DropFile{});
    RunOptions options;
    options.args = {arg};
    options.line = RunOptions::Line::kNone;
    ProgramRun run(dir, options);
    EXPECT_EQ(run.Wait(), 0);
    for (int row = 1; row <= VtermScreen::kRows; ++row) {
      EXPECT_EQ(run.LocalScreen().Row(row), "") << run.Describe();
    }
    std::vector<std::string> lines = dir.ReadLines("DEBUG.MUL");
    ASSERT_EQ(lines.size(), 1u) << dir.ReadFile("DEBUG.MUL");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, kLogLine)) << lines[0];
    // What it looked for, so that the sysop sees what to fix.
    EXPECT_EQ(
        m[1],
        "no drop file named: the command line ends in no node digit (0 to 9) and holds no LOCAL");
  }
}

TEST_F(DoorE2e, HangUpWhileWaitingForAKeyEndsAtOnceAndRestoresTheKeyboard) {
  // The refusal's single-key prompt, then the closing scene's "<MORE>".
  for (bool atMore : {false, true}) {
    SCOPED_TRACE(atMore ? "at <MORE>" : "at the refusal prompt");
    RunOptions options;
    options.keyboard = RunOptions::Keyboard::kPty;
    ProgramRun& run = StartAtPrompt({}, options);
    if (atMore) {
      run.SendKeys("x");
      ASSERT_TRUE(run.ReadUntil(AtMore)) << run.Describe();
    }
    EXPECT_TRUE(run.KeyboardRaw());
    run.CloseLine();
    EXPECT_EQ(run.Wait(), 0);
    ExpectCarrierDropped(run);
    EXPECT_TRUE(run.KeyboardRestored());
    EXPECT_FALSE(run.LocalScreen().Contains("Escorting"));
  }
}

TEST_F(DoorE2e, HangUpAndTerminateSignalsEndTheRunLikeALostCarrier) {
  // Every signal whose default action would end the run ends it this way,
  // with the sysop's terminal given back.
  for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    SCOPED_TRACE(strsignal(signal));
    RunOptions options;
    options.keyboard = RunOptions::Keyboard::kPty;
    ProgramRun& run = StartAtPrompt({}, options);
    EXPECT_TRUE(run.KeyboardRaw());
    run.Kill(signal);
    EXPECT_EQ(run.Wait(), 0);
    ExpectCarrierDropped(run);
    EXPECT_FALSE(AtMore(run.CallerScreen()));
    EXPECT_TRUE(run.KeyboardRestored());
  }
}

TEST_F(DoorE2e, UnsupportedLineSpeedEndsWithTheLocalMessageAndALogLine) {
  dir_.WriteLines("DEBUG.MUL", {"An earlier fault Date >01-02-2003 04:05:06"});
  DropFile drop;
  drop.baudRate = 14400;
  ProgramRun& run = StartRepeatVisit(drop);
  EXPECT_EQ(run.Wait(), 0);
  int row = run.LocalScreen().FindRow("Error Initializing Port!");
  ASSERT_NE(row, 0) << run.Describe();
  EXPECT_EQ(run.LocalScreen().Row(row), "Error Initializing Port!");
  EXPECT_EQ(run.LocalScreen().Row(row - 1), "");

  std::vector<std::string> lines = dir_.ReadLines("DEBUG.MUL");
  ASSERT_EQ(lines.size(), 2u) << dir_.ReadFile("DEBUG.MUL");
  EXPECT_EQ(lines[0], "An earlier fault Date >01-02-2003 04:05:06");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, kLogLine)) << lines[1];
  EXPECT_EQ(m[1].str(), "Invalid Baudrate Error!  ");
  EXPECT_EQ(lines[1].substr(0, 32), "Invalid Baudrate Error!   Date >");
  EXPECT_EQ(m[2].str(), TodayDateText());
  EXPECT_EQ(run.CallerText(), "");
}

TEST_F(DoorE2e, CallerWhoseTimeIsUpSeesItBlinkInLightRedAndTheRunEnds) {
  DropFile drop;
  drop.minutesLeft = "0";
  ProgramRun& run = StartAtPrompt(drop);
  ASSERT_TRUE(run.ReadUntil("Time Has EXPIRED")) << run.Describe();
  EXPECT_EQ(run.Wait(), 0);
  const VtermScreen& caller = run.CallerScreen();
  int row = caller.FindRow("Time Has EXPIRED");
  ASSERT_NE(row, 0) << run.Describe();
  int col = static_cast<int>(caller.Text(row, 1, 80).find("Time Has EXPIRED")) + 1;
  for (int c = col; c < col + 16; ++c) {
    EXPECT_EQ(caller.Cell(row, c).fg, 12) << "column " << c;
    EXPECT_TRUE(caller.Cell(row, c).blink) << "column " << c;
  }
  EXPECT_NE(run.CallerText().find("\x1b[0;1;5;31;40mTime Has EXPIRED\x1b[0m"), std::string::npos);
  EXPECT_FALSE(AtMore(caller));
  EXPECT_NE(run.LocalScreen().FindRow("Time Has EXPIRED"), 0);
}

// What a telnet client sends beside the keys. None of it may pass the
// refusal's prompt (it takes letters) nor the "<MORE>" (it takes anything).
struct TelnetCase {
  const char* name;
  std::vector<std::string> chunks;  // each one read by the program apart
  bool endsWithKey;                 // the chunks hold one real key, a CR
};

const std::vector<TelnetCase> kTelnetCases = {
    {"option negotiation",
     {kIac + "\xfd\x01" + kIac + "\xfb\x1f" + kIac + "\xfc\x03" + kIac + "\xfe\x05"},
     false},
    {"subnegotiation with letters",
     {kIac + "\xfa\x18" + std::string(1, '\0') + "VT100" + kIac + "\xf0"},
     false},
    {"sequences split across reads",
     {kIac, "\xfd\x03" + kIac + "\xfa\x18" + std::string(1, '\0') + "AN", "SI" + kIac, "\xf0"},
     false},
    {"CR NUL", {std::string("\r\0", 2)}, true},
    {"CR LF", {"\r\n"}, true},
    {"CR, then NUL in the next read", {"\r", std::string(1, '\0')}, true},
    {"CR, then LF in the next read", {"\r", "\n"}, true},
};

TEST_F(DoorE2e, TelnetCommandsAndTheByteAfterACarriageReturnAreNoKeys) {
  for (const TelnetCase& c : kTelnetCases) {
    SCOPED_TRACE(c.name);
    ProgramRun& run = StartAtPrompt();
    SendApart(run, c.chunks);
    if (!c.endsWithKey) {
      ASSERT_FALSE(AtMore(run.CallerScreen())) << "passed the prompt\n" << run.Describe();
      run.SendKeys("x");
    }
    ASSERT_TRUE(run.ReadUntil(AtMore)) << run.Describe();
    if (!c.endsWithKey) SendApart(run, c.chunks);
    run.Settle();
    ASSERT_FALSE(AtFarewell(run.CallerScreen())) << "passed <MORE>\n" << run.Describe();
    run.SendKeys("x");
    EXPECT_TRUE(run.ReadUntil(AtFarewell)) << run.Describe();
    EXPECT_EQ(run.Wait(), 0);
  }
}

TEST_F(DoorE2e, KeysOfEveryByteValueInAFloodEndTheVisitNormally) {
  ProgramRun& run = StartAtPrompt();
  std::string flood;
  for (int i = 0; i < 64 * 1024; ++i) flood += static_cast<char>(i % 256);
  // Each round of byte values has XOFF after XON: the caller's last word
  // must be XON, or the output would wait for it. (The flood ends in IAC,
  // which makes the next byte a telnet command: a NUL is that byte.)
  flood += std::string(1, '\0') + kXon;
  run.SendKeys(flood);
  EXPECT_TRUE(run.ReadUntil(AtFarewell)) << run.Describe();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_FALSE(dir_.Exists("DEBUG.MUL")) << dir_.ReadFile("DEBUG.MUL");
}

TEST_F(DoorE2e, LineDescriptorThatIsNotOpenEndsThroughTheErrorTrap) {
  // 3 and 4 are the numbers a pipe of the program's own would get first; 64
  // and 65 are where its signal pipe lies. None of them is a caller's line.
  for (const char* port : {"9", "3", "4", "64", "65"}) {
    SCOPED_TRACE(port);
    std::filesystem::remove(dir_.File("DEBUG.MUL"));
    RunOptions options;
    options.line = RunOptions::Line::kNone;
    DropFile drop;
    drop.commPort = port;
    dir_.WriteDayStamp(0, TodayDayNumber());
    run_ = std::make_unique<ProgramRun>(dir_, CallsIn(dir_, 1, drop, options));
    ProgramRun& run = *run_;
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_NE(OnlyLogLine(), "");
    EXPECT_FALSE(run.LocalScreen().Contains("CARRIER"));
    EXPECT_FALSE(run.LocalScreen().Contains("Press a key"));
  }
}

// A serial device the program opens (comm method INTERNAL): a pseudo-terminal.

// Goes through the whole repeat visit: refusal, a key, "<MORE>", a key.
void WalkTheRepeatVisit(ProgramRun& run) {
  ASSERT_TRUE(run.ReadUntil(AtRefusalPrompt)) << run.Describe();
  run.SendKeys("x");
  ASSERT_TRUE(run.ReadUntil(AtMore)) << run.Describe();
  run.SendKeys("x");
  ASSERT_TRUE(run.ReadUntil(AtFarewell)) << run.Describe();
  EXPECT_EQ(run.Wait(), 0);
}

TEST_F(DoorE2e, SerialDeviceCarriesWhatTheSocketLineCarriesInTheSettingsAskedFor) {
  ProgramRun& socketRun = StartRepeatVisit();
  WalkTheRepeatVisit(socketRun);
  const std::string overSocket = socketRun.CallerText();
  ASSERT_NE(overSocket, "");

  PtyPair pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  DropFile drop;
  drop.baudRate = 2400;
  ProgramRun& run = StartRepeatVisitOnDevice(pty, drop);
  ASSERT_TRUE(run.ReadUntil(AtRefusalPrompt)) << run.Describe();
  termios during{};
  ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
  EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B2400));
  EXPECT_EQ(cfgetispeed(&during), static_cast<speed_t>(B2400));
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_oflag & OPOST, 0u);
  EXPECT_EQ(during.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(during.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_NE(during.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(during.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  WalkTheRepeatVisit(run);

  EXPECT_TRUE(run.CallerBytes() == overSocket) << "device:\n"
                                               << run.CallerBytes() << "\nsocket:\n"
                                               << overSocket;
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.c_cc), sizeof after.c_cc),
            std::string(reinterpret_cast<const char*>(before.c_cc), sizeof before.c_cc));
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_FALSE(dir_.Exists("DEBUG.MUL")) << dir_.ReadFile("DEBUG.MUL");
}

TEST_F(DoorE2e, SerialDeviceThatHangsUpEndsTheRunLikeALostCarrier) {
  PtyPair pty;
  ProgramRun& run = StartRepeatVisitOnDevice(pty);
  ASSERT_TRUE(run.ReadUntil(AtRefusalPrompt)) << run.Describe();
  run.CloseLine();
  EXPECT_EQ(run.Wait(), 0);
  ExpectCarrierDropped(run);
  EXPECT_FALSE(dir_.Exists("DEBUG.MUL")) << dir_.ReadFile("DEBUG.MUL");
  ExpectNothingLeftLocked();
}

TEST_F(DoorE2e, SerialDeviceThatCannotBeOpenedIsLoggedAndEndsLikeALostCarrier) {
  const std::string missing = dir_.File("no-such-device");
  DropFile drop;
  drop.commMethod = " INTERNAL ";
  drop.commPort = missing;
  dir_.WritePlayers({"Bob", "Alice"});
  dir_.WriteDayStamp(0, TodayDayNumber());
  RunOptions options;
  options.line = RunOptions::Line::kNone;
  ProgramRun run(dir_, CallsIn(dir_, 1, drop, options));
  EXPECT_EQ(run.Wait(), 0);
  const std::string logged = OnlyLogLine();
  EXPECT_NE(logged.find(missing), std::string::npos) << logged;
  EXPECT_NE(logged.find("No such file or directory"), std::string::npos) << logged;
  ExpectCarrierDropped(run);
  EXPECT_FALSE(run.LocalScreen().Contains("Press a key"));
  ExpectNothingLeftLocked();
}

// XOFF and XON from the caller, on the device and on the telnet socket.
struct LineCase {
  const char* name;
  bool device;
};
const LineCase kLineCases[] = {{"serial device", true}, {"telnet socket", false}};

TEST_F(DoorE2e, CallersXoffHoldsTheOutputUntilXonAndNeitherIsAKey) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    PtyPair pty;
    ProgramRun& run = c.device ? StartRepeatVisitOnDevice(pty) : StartRepeatVisit();
    ASSERT_TRUE(run.ReadUntil(AtRefusalPrompt)) << run.Describe();
    run.SendKeys("x");
    ASSERT_TRUE(run.ReadUntil(AtMore)) << run.Describe();

    // "<MORE>" takes any key: these two are none.
    run.SendKeys(kXoff + kXon);
    ASSERT_TRUE(run.WaitLineDrained());
    run.Settle(std::chrono::milliseconds(500));
    ASSERT_FALSE(AtFarewell(run.CallerScreen())) << "passed <MORE>\n" << run.Describe();

    // Held: the key is taken, what it brings is not sent.
    run.SendKeys(kXoff + "x");
    ASSERT_TRUE(run.WaitLineDrained());
    run.Settle(std::chrono::milliseconds(1000));
    EXPECT_FALSE(AtFarewell(run.CallerScreen())) << "sent while held\n" << run.Describe();
    EXPECT_FALSE(run.Ended());

    run.SendKeys(kXon);
    EXPECT_TRUE(run.ReadUntil(AtFarewell)) << run.Describe();
    EXPECT_EQ(run.Wait(), 0);
    EXPECT_FALSE(dir_.Exists("DEBUG.MUL")) << dir_.ReadFile("DEBUG.MUL");
  }
}

TEST_F(DoorE2e, OutputHeldByTheCallerEndsAtAHangUpOrWhenTheTimeIsUp) {
  for (const LineCase& c : kLineCases) {
    for (bool hangUp : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (hangUp ? ", hang-up" : ", time up"));
      PtyPair pty;
      DropFile drop;
      if (!hangUp) drop.minutesLeft = "0.1";  // six seconds
      ProgramRun& run = c.device ? StartRepeatVisitOnDevice(pty, drop) : StartRepeatVisit(drop);
      ASSERT_TRUE(run.ReadUntil(AtRefusalPrompt)) << run.Describe();
      run.SendKeys(kXoff + "x");
      ASSERT_TRUE(run.WaitLineDrained());
      if (hangUp) {
        run.Settle(std::chrono::milliseconds(300));
        run.CloseLine();
      }
      EXPECT_EQ(run.Wait(), 0) << run.Describe();
      if (hangUp) {
        ExpectCarrierDropped(run);
      } else {
        EXPECT_NE(run.LocalScreen().FindRow("Time Has EXPIRED"), 0) << run.Describe();
      }
      EXPECT_FALSE(AtMore(run.CallerScreen()));
      EXPECT_FALSE(dir_.Exists("DEBUG.MUL")) << dir_.ReadFile("DEBUG.MUL");
      ExpectNothingLeftLocked();
    }
  }
}

TEST_F(DoorE2e, ControlBytesOfALoggedFaultAreWrittenVisibly) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    int value;          // the drop file's value (counted from 1) that is replaced
    std::string bytes;  // by these
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"a line speed with an escape sequence and a NUL", 11, "38400\x1b[2J\0x"s,
       "drop file value 11 \"38400\\x1B[2J\\x00x\" is not a number"},
      {"a comm port with a terminal title sequence", 9, "9\x1b]0;owned\x07x",
       "drop file comm port \"9\\x1B]0;owned\\x07x\" is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_.File("DEBUG.MUL"));
    std::vector<std::string> lines = DropFile{}.Lines();
    lines[static_cast<std::size_t>(c.value - 1)] = c.bytes;
    dir_.WriteLines("INFO.1", lines);
    dir_.WriteDayStamp(0, TodayDayNumber());
    RunOptions options;
    options.line = RunOptions::Line::kNone;
    options.args = {"1"};
    run_ = std::make_unique<ProgramRun>(dir_, options);
    EXPECT_EQ(run_->Wait(), 0);
    EXPECT_EQ(OnlyLogLine(), c.logged);
    std::string log = dir_.ReadFile("DEBUG.MUL");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    for (std::size_t i = 0; i + 2 < log.size(); ++i) {
      const auto byte = static_cast<unsigned char>(log[i]);
      EXPECT_TRUE(byte >= 32 && byte != 127) << "byte " << int{byte} << " at " << i;
    }
  }
}

TEST_F(DoorE2e, SerialDeviceIsNotTouchedWhenTheLineSpeedIsNotSupported) {
  PtyPair pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  DropFile drop;
  drop.baudRate = 14400;
  ProgramRun& run = StartRepeatVisitOnDevice(pty, drop);
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_NE(run.LocalScreen().FindRow("Error Initializing Port!"), 0) << run.Describe();
  EXPECT_EQ(OnlyLogLine(), "Invalid Baudrate Error!  ");
  EXPECT_EQ(run.CallerBytes(), "");
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

TEST_F(DoorE2e, CallerWhoHoldsXoffForLongGetsTheRestOfTheVisitAfterXon) {
  PtyPair pty;
  ProgramRun& run = StartRepeatVisitOnDevice(pty);
  ASSERT_TRUE(run.ReadUntil(AtRefusalPrompt)) << run.Describe();
  run.SendKeys(kXoff + "x");
  ASSERT_TRUE(run.WaitLineDrained());
  // Longer than the ten seconds a line that takes nothing is given.
  run.Settle(std::chrono::seconds(15));
  EXPECT_FALSE(run.Ended()) << run.Describe();
  EXPECT_FALSE(AtMore(run.CallerScreen()));
  run.SendKeys(kXon);
  ASSERT_TRUE(run.ReadUntil(AtMore)) << run.Describe();
  run.SendKeys("x");
  EXPECT_TRUE(run.ReadUntil(AtFarewell)) << run.Describe();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_FALSE(dir_.Exists("DEBUG.MUL")) << dir_.ReadFile("DEBUG.MUL");
}

TEST_F(DoorE2e, TerminateSignalEndsARunBlockedOnTheLocalScreen) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    RunOptions options;
    options.localScreenTakesNothing = true;
    ProgramRun& run = StartRepeatVisit({}, options);
    run.Settle(std::chrono::milliseconds(500));
    ASSERT_FALSE(run.Ended());
    run.Kill(signal);
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    ExpectNothingLeftLocked();
  }
}

TEST_F(DoorE2e, ALocalScreenThatTakesNothingNeverHidesTheCaller) {
  // Standard output is a full pipe nobody reads. The caller still sees every
  // screen; a hang-up, and the end of the caller's time, end the run.
  for (bool hangUp : {true, false}) {
    SCOPED_TRACE(hangUp ? "the caller hangs up" : "the caller's time is up");
    DropFile drop;
    if (!hangUp) drop.minutesLeft = "0.1";  // six seconds
    RunOptions options;
    options.localScreenTakesNothing = true;
    ProgramRun& run = StartAtPrompt(drop, options);
    run.SendKeys("x");
    ASSERT_TRUE(run.ReadUntil(AtMore)) << run.Describe();
    if (hangUp) {
      run.CloseLine();
    } else {
      ASSERT_TRUE(run.ReadUntil("Time Has EXPIRED")) << run.Describe();
    }
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    ExpectNothingLeftLocked();
  }
}

TEST_F(DoorE2e, TheLocalScreensCharacterSetComesFromTheEnvironmentAlone) {
  // The present beside the evening story is made of full blocks (0xDB),
  // which a UTF-8 screen gets as U+2588. The locales named here are not
  // installed; the name alone tells.
  struct Case {
    std::vector<std::string> env;
    std::string block;
  } cases[] = {
      {{"LANG=xx_XX.UTF-8"}, "\xE2\x96\x88"},
      {{"LANG=C", "LC_CTYPE=yy_YY.utf8"}, "\xE2\x96\x88"},
      {{"LANG=xx_XX.UTF-8", "LC_ALL=C"}, "\xDB"},
      {{"LANG=xx_XX.ISO-8859-1"}, "\xDB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.back());
    DropFile drop;
    drop.commPort = "5";
    dir_.WritePlayers({"Bob", "Alice"});
    dir_.WriteDayStamp(drop.playerNumber, kLongAgo);
    RunOptions options;
    options.env = c.env;
    run_ = std::make_unique<ProgramRun>(dir_, CallsIn(dir_, 1, drop, options));
    ASSERT_TRUE(run_->ReadUntil("\xDB")) << run_->Describe();  // the caller: code page 437
    ASSERT_TRUE(run_->ReadLocalUntil(c.block + c.block)) << run_->Describe();
    const std::string other = c.block == "\xDB" ? "\xE2\x96\x88" : "\xDB";
    EXPECT_EQ(run_->LocalOutput().find(other), std::string::npos);
    run_.reset();
  }
}

TEST_F(DoorE2e, CallerWhoStopsAnsweringIsHeldOnlyUntilTheTimeIsUp) {
  DropFile drop;
  drop.minutesLeft = "0.1";  // six seconds
  ProgramRun& run = StartAtPrompt(drop);
  run.SendKeys("x");
  ASSERT_TRUE(run.ReadUntil(AtMore)) << run.Describe();
  ASSERT_TRUE(run.ReadUntil("Time Has EXPIRED")) << run.Describe();
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_NE(run.LocalScreen().FindRow("Time Has EXPIRED"), 0) << run.Describe();
  EXPECT_FALSE(AtFarewell(run.CallerScreen()));
  ExpectNothingLeftLocked();
}

TEST_F(DoorE2e, TelnetSubnegotiationThatNeverEndsGivesUpSoKeysAreKeysAgain) {
  ProgramRun& run = StartAtPrompt();
  // IAC SB TERMINAL-TYPE and a body that never reaches IAC SE; the NULs are
  // no key of the prompt.
  run.SendKeys(kIac + "\xfa\x18" + std::string(2000, '\0'));
  ASSERT_TRUE(run.WaitLineDrained());
  run.SendKeys("x");
  EXPECT_TRUE(run.ReadUntil(AtMore)) << run.Describe();
}

}  // namespace
}  // namespace yulden::e2e
