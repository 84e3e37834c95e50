/*
 * Checks the flags, speeds and read settings that RawTermios derives from a cooked terminal, and
 * which speeds IsLineSpeed accepts. The RawTermios tests start from Cooked and differ in the
 * RawMode they pass: no line speed for a line handed over, a speed for a device the program opens,
 * no raw output for a keyboard.
 */
#include "platform/terminal_mode.h"

#include <gtest/gtest.h>

namespace yulden {
namespace {

// Sets what raw mode must clear or replace, so that a step left out of RawTermios shows in the
// result. ONLCR and CLOCAL are there because RawTermios leaves them as found.
termios Cooked() {
  termios t{};
  t.c_iflag = ICRNL | IXON | IXOFF | BRKINT | ISTRIP;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
  t.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS | CLOCAL;
  cfsetispeed(&t, B2400);
  cfsetospeed(&t, B2400);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 5;
  return t;
}

TEST(RawTermios, AHandedOverLineKeepsItsSpeedAndHandshake) {
  RawMode mode;
  mode.flowControl = 3;
  termios raw = RawTermios(Cooked(), mode);
  EXPECT_EQ(raw.c_lflag, 0u);
  EXPECT_EQ(raw.c_iflag, static_cast<tcflag_t>(IXON));   // the caller's XOFF holds the output
  EXPECT_EQ(raw.c_oflag, static_cast<tcflag_t>(ONLCR));  // no output processing at all
  // CBAUD masks out the speed bits, which share c_cflag. CSTOPB and CRTSCTS survive because
  // lineSpeed is 0.
  EXPECT_EQ(raw.c_cflag & ~CBAUD, static_cast<tcflag_t>(CS8 | CREAD | CSTOPB | CRTSCTS | CLOCAL));
  EXPECT_EQ(cfgetospeed(&raw), static_cast<speed_t>(B2400));
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
}

TEST(RawTermios, ADeviceOfOurOwnGetsSpeed8N1AndTheFlowControlAsked) {
  struct Case {
    std::int32_t speed;
    int flowControl;
    speed_t code;
    tcflag_t iflag;
    tcflag_t cflag;
  } cases[] = {
      {38400, 3, B38400, IXON | IXOFF, CS8 | CREAD | CRTSCTS | CLOCAL},
      {115200, 2, B115200, 0, CS8 | CREAD | CRTSCTS | CLOCAL},
      {9600, 1, B9600, IXON | IXOFF, CS8 | CREAD | CLOCAL},
      {300, 0, B300, 0, CS8 | CREAD | CLOCAL},
      {14400, 0, B2400, 0, CS8 | CREAD | CLOCAL},  // no such speed: as found
  };
  for (const Case& c : cases) {
    RawMode mode;
    mode.lineSpeed = c.speed;
    mode.flowControl = c.flowControl;
    termios raw = RawTermios(Cooked(), mode);
    // For 14400 no termios code exists, so the B2400 from Cooked remains, while the stop bit and
    // handshake are still changed.
    EXPECT_EQ(cfgetospeed(&raw), c.code) << c.speed;
    EXPECT_EQ(cfgetispeed(&raw), c.code) << c.speed;
    EXPECT_EQ(raw.c_iflag, c.iflag) << c.speed;
    EXPECT_EQ(raw.c_cflag & ~CBAUD, c.cflag) << c.speed;
  }
}

TEST(RawTermios, AKeyboardKeepsTheScreensOutput) {
  RawMode mode;
  mode.rawOutput = false;
  termios raw = RawTermios(Cooked(), mode);
  EXPECT_EQ(raw.c_oflag, static_cast<tcflag_t>(OPOST | ONLCR));
  EXPECT_EQ(raw.c_iflag, 0u);  // Ctrl-S and Ctrl-Q are keys
  EXPECT_EQ(raw.c_lflag, 0u);
}

TEST(IsLineSpeed, TheSpeedsOfTheSerialDriverAndNoOthers) {
  for (std::int32_t speed : {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
    EXPECT_TRUE(IsLineSpeed(speed)) << speed;
  for (std::int32_t speed : {0, -1, 110, 14400, 28800, 230400})
    EXPECT_FALSE(IsLineSpeed(speed)) << speed;
}

}  // namespace
}  // namespace yulden
