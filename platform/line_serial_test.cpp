#include "platform/line_serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "tests/support/line_receive.h"
#include "tests/support/pty_pair.h"

namespace yulden {
namespace {

constexpr char kXon = 17;
constexpr char kXoff = 19;

// Modem lines a test sets; a pseudo-terminal has none of its own.
struct FakeModem {
  bool present = true;
  int bits = TIOCM_CAR | TIOCM_CTS;
  ModemLineReader Reader() {
    return [this](int) -> std::optional<int> {
      if (!present) return std::nullopt;
      return bits;
    };
  }
};

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// What the far end has received by now.
std::string Drain(int master) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return got;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// The device under test is the slave of a pseudo-terminal opened by path;
// the test is the far end at the master.
class SerialLineTest : public testing::Test {
 protected:
  SerialLineTest() {
    settings.device = ptsname(pty.master);
    settings.lineSpeed = 38400;
    tcgetattr(pty.slave, &before);
  }

  void Open(int flowControl = 3) {
    settings.flowControl = flowControl;
    line->Open(settings);
  }

  void FarEndWrites(std::string_view bytes) {
    ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The far end sends XOFF (or XON); the marker after it shows when the
  // device (read through `through`, else the fixture's line) has taken it
  // in, since input is handled in order.
  void FarEndFlow(char control, Line* through = nullptr) {
    FarEndWrites(std::string(1, control) + "#");
    ASSERT_EQ(Receive(through != nullptr ? *through : *line, 1), "#");
  }

  PtyPair pty;
  termios before{};
  LineSettings settings;
  FakeClock clock;
  FakeModem modem;
  std::unique_ptr<Line> line = MakeSerialLine(clock, modem.Reader());
};

TEST(SerialPortDevice, StandardPortsFromOne) {
  const std::pair<int, std::string> cases[] = {
      {1, "/dev/ttyS0"}, {4, "/dev/ttyS3"}, {12, "/dev/ttyS11"}, {0, ""}, {-2, ""},
  };
  for (const auto& [port, device] : cases) EXPECT_EQ(SerialPortDevice(port), device) << port;
}

TEST_F(SerialLineTest, EverySpeedOfTheListWithRawEightNoneOneAndBothFlowControls) {
  const std::pair<std::int32_t, speed_t> speeds[] = {
      {300, B300},     {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
      {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
  };
  for (auto [bps, code] : speeds) {
    SCOPED_TRACE(bps);
    settings.lineSpeed = bps;
    Open();
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), code);
    EXPECT_EQ(cfgetispeed(&t), code);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXANY), 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    line->Close();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(SameModes(after, before));
  }
}

TEST_F(SerialLineTest, FlowControlOfNoneLeavesBothHandshakesOff) {
  Open(0);
  termios t{};
  ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  FarEndWrites(
      "a\x13"
      "b\x11");
  EXPECT_EQ(Receive(*line, 4),
            "a\x13"
            "b\x11");  // plain bytes without XON/XOFF
}

TEST_F(SerialLineTest, NeverBecomesTheControllingTerminal) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A session of its own without a terminal: opening one without
    // O_NOCTTY would make it the session's controlling terminal.
    if (setsid() < 0) _exit(2);
    FakeClock own;
    auto serial = MakeSerialLine(own, ReadModemLines);
    try {
      serial->Open(settings);
    } catch (...) {
      _exit(3);
    }
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    _exit(tty < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SerialLineTest, BytesPassUntouchedAndXonXoffAreNeverReceived) {
  Open();
  EXPECT_EQ(line->ReadByte(), std::nullopt);
  FarEndWrites(
      "k\xff\r\n\x13\x11"
      "e");
  EXPECT_EQ(Receive(*line, 5), "k\xff\r\ne");
  EXPECT_EQ(line->Send("x\xff\n").bytes, 3u);
  EXPECT_EQ(Drain(pty.master), "x\xff\n");
}

TEST_F(SerialLineTest, XoffHoldsTheOutputUntilXon) {
  Open();
  FarEndFlow(kXoff);
  const MonoNanos start = clock.Now();
  EXPECT_EQ(line->Send("held"), (Line::Sent{0, true}));
  EXPECT_EQ(clock.Now() - start, kSecond / 10);  // one bounded attempt
  EXPECT_EQ(line->Send("held"), (Line::Sent{0, true}));
  EXPECT_EQ(Drain(pty.master), "");
  EXPECT_FALSE(line->CarrierLost());

  FarEndFlow(kXon);
  EXPECT_EQ(line->Send("free"), (Line::Sent{4, false}));
  EXPECT_EQ(Drain(pty.master), "free");
}

TEST_F(SerialLineTest, ClearToSendOffIsTheHardwareHandshakeNotTheCallersHold) {
  Open();
  FarEndFlow(kXoff);  // the device takes nothing
  modem.bits = TIOCM_CAR;
  EXPECT_EQ(line->Send("x"), (Line::Sent{0, false}));
  modem.bits = TIOCM_CAR | TIOCM_CTS;
  EXPECT_EQ(line->Send("x"), (Line::Sent{0, true}));
}

TEST_F(SerialLineTest, WithoutXonXoffATakingNothingDeviceIsNoHold) {
  Open(2);
  tcflow(pty.slave, TCOOFF);  // stopped, as a handshake would stop it
  EXPECT_EQ(line->Send("x"), (Line::Sent{0, false}));
  tcflow(pty.slave, TCOON);
}

TEST_F(SerialLineTest, CarrierFromTheCarrierDetectLine) {
  Open();
  EXPECT_FALSE(line->CarrierLost());
  modem.bits = TIOCM_CTS;
  EXPECT_TRUE(line->CarrierLost());
  EXPECT_EQ(line->Send("x").bytes, 0u);  // mode 1: nothing goes to a dead line
  EXPECT_EQ(Drain(pty.master), "");
}

TEST_F(SerialLineTest, DeviceWithoutModemLinesHasCarrierUntilItHangsUp) {
  modem.present = false;
  Open();
  EXPECT_FALSE(line->CarrierLost());
  EXPECT_EQ(line->Send("x").bytes, 1u);
  EXPECT_NE(line->Watching().fd, -1);
  pty.CloseMaster();
  EXPECT_TRUE(line->CarrierLost());
  EXPECT_EQ(line->Send("x").bytes, 0u);
  EXPECT_EQ(line->Watching().fd, -1);
}

TEST_F(SerialLineTest, WaitsLookAtACarrierDetectThatWakesNothing) {
  Open();
  EXPECT_GT(line->Watching().lookEvery, 0);
  EXPECT_LE(line->Watching().lookEvery, kSecond);
  line->Close();
  modem.present = false;
  Open();
  EXPECT_EQ(line->Watching().lookEvery, 0);  // its hang-up wakes the wait
}

TEST_F(SerialLineTest, RealModemLinesOfAPseudoTerminalAreNone) {
  EXPECT_EQ(ReadModemLines(pty.slave), std::nullopt);
}

TEST_F(SerialLineTest, ASendWaitingForXonGivesUpWhenTheCarrierDrops) {
  Open();
  FarEndFlow(kXoff);
  const MonoNanos start = clock.Now();
  clock.At(start + kSecond / 20, [this] { modem.bits = TIOCM_CTS; });
  EXPECT_EQ(line->Send("x").bytes, 0u);
  EXPECT_EQ(clock.Now() - start, kSecond / 20);  // at the drop, not at the end of the attempt
  EXPECT_TRUE(line->CarrierLost());
}

TEST_F(SerialLineTest, CloseIsNotHeldByTheCallersXoff) {
  Open();
  FarEndFlow(kXoff);
  EXPECT_EQ(line->Send("queued").bytes, 0u);
  line->Close();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(SameModes(after, before));
  EXPECT_FALSE(line->CarrierLost());
  EXPECT_EQ(line->Send("ab").bytes, 2u);  // no port open: counts as sent
}

// The device takes nothing (the far end's XOFF stops it); whether the
// caller's handshake or its XOFF holds the output decides what the run's
// last output does.
TEST_F(SerialLineTest, TheLastOutputIsGivenUpWhenTheCallersCtsHoldsItAndOnlyThen) {
  struct Case {
    const char* name;
    bool ending;
    int modemBits;
    bool givenUp;
  } cases[] = {
      {"CTS low at the end", true, TIOCM_CAR, true},
      {"CTS low before the end", false, TIOCM_CAR, false},
      // Held by the caller: it waits for XON, a hang-up or the time limit.
      {"XOFF at the end", true, TIOCM_CAR | TIOCM_CTS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    FarEndFlow(kXoff);
    modem.bits = c.modemBits;
    if (c.ending) line->Ending();
    const MonoNanos start = clock.Now();
    std::size_t sent = 0;
    while (sent == 0 && clock.Now() - start < 3 * kSecond) sent = line->Send("farewell").bytes;
    if (c.givenUp) {
      EXPECT_EQ(sent, 8u);  // counts as sent
      EXPECT_LE(clock.Now() - start, 2 * kSecond);
      const MonoNanos givenUp = clock.Now();
      EXPECT_EQ(line->Send("rest").bytes, 4u);
      EXPECT_EQ(clock.Now(), givenUp);  // the rest without a wait
    } else {
      EXPECT_EQ(sent, 0u);
    }
    EXPECT_FALSE(line->CarrierLost());
    line->Close();
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(SameModes(after, before));
    modem.bits = TIOCM_CAR | TIOCM_CTS;
  }
  // A line opened again sends as ever once the far end lets it.
  Open();
  FarEndFlow(kXon);
  EXPECT_EQ(line->Send("x").bytes, 1u);
  EXPECT_EQ(Drain(pty.master), "x");
}

// What a serial port still holds when the line closes, on a queue that the
// test sets (a pseudo-terminal's counts as sent at once).
TEST_F(SerialLineTest, TheCloseWaitsForTheQueueOnlyWhileItGoesOut) {
  struct Case {
    const char* name;
    int shrinks;        // bytes the device sends between two looks
    bool carrierDrops;  // before the close
    bool givenUp;       // the run's last output was given up first
    bool waits;
  } cases[] = {
      {"a caller who takes it", 400, false, false, true},
      {"a caller who holds CTS low", 0, false, false, true},  // until the stall ends it
      {"a caller who has gone", 0, true, false, false},
      {"a last output given up", 0, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int queued = 2000;
    auto serial = MakeSerialLine(clock, modem.Reader(), [&](int) {
      const int now = queued;
      queued = std::max(0, queued - c.shrinks);
      return now;
    });
    serial->Open(settings);
    if (c.givenUp) {
      // CTS low, and the device stopped by the far end's XOFF: it takes
      // nothing. (A device filled up instead makes room again whenever the
      // pseudo-terminal moves its output on to the far end.)
      modem.bits = TIOCM_CAR;
      FarEndFlow(kXoff, serial.get());
      serial->Ending();
      std::size_t sent = 0;
      for (int i = 0; i < 100 && sent == 0; ++i) sent = serial->Send("farewell").bytes;
      ASSERT_EQ(sent, 8u);
      Drain(pty.master);
    }
    if (c.carrierDrops) modem.bits = TIOCM_CTS;
    const MonoNanos start = clock.Now();
    serial->Close();
    const MonoNanos waited = clock.Now() - start;
    if (!c.waits) {
      EXPECT_EQ(waited, 0);
    } else {
      EXPECT_GT(waited, 0);
      EXPECT_LE(waited, 2 * kSecond);
    }
    if (c.shrinks > 0) {
      EXPECT_EQ(queued, 0);  // all of it went
    }
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(SameModes(after, before));
    modem.bits = TIOCM_CAR | TIOCM_CTS;
  }
}

TEST(SerialLine, DeviceThatCannotBeOpenedIsAPortOpenFailure) {
  char pattern[] = "/tmp/yulden-serial-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  const std::string plain = dir / "not-a-device";
  std::ofstream(plain) << "data";
  struct Case {
    std::string commPort;
    std::string device;
    std::string says;
  } cases[] = {
      {(dir / "missing").string(), (dir / "missing").string(),
       (dir / "missing").string() + ": No such file or directory"},
      {plain, plain, plain + ": not a serial device"},
      {dir.string(), dir.string(), dir.string() + ": Is a directory"},
      {"0", "", "no port numbered \"0\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commPort);
    LineSettings settings;
    settings.commPort = c.commPort;
    settings.device = c.device;
    settings.lineSpeed = 2400;
    FakeClock clock;
    auto line = MakeSerialLine(clock, ReadModemLines);
    try {
      line->Open(settings);
      ADD_FAILURE() << "opened";
    } catch (const PortOpenFailure& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.says), std::string::npos) << failure.what();
    }
    EXPECT_FALSE(line->CarrierLost());
  }
  std::ifstream in(plain);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "data");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace yulden
