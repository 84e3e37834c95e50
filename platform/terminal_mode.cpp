#include "platform/terminal_mode.h"

#include <cerrno>

namespace yulden {
namespace {

struct LineSpeed {
  std::int32_t bitsPerSecond;
  speed_t code;
};
constexpr LineSpeed kLineSpeeds[] = {
    {300, B300},     {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The termios speed of a line speed; B0 for one that has none.
speed_t SpeedCode(std::int32_t lineSpeed) {
  for (const LineSpeed& speed : kLineSpeeds)
    if (speed.bitsPerSecond == lineSpeed) return speed.code;
  return B0;
}

}  // namespace

bool IsLineSpeed(std::int32_t lineSpeed) { return SpeedCode(lineSpeed) != B0; }

bool SetTerminalModes(int fd, const termios& modes) {
  for (;;) {
    if (::tcsetattr(fd, TCSANOW, &modes) == 0) return true;
    if (errno != EINTR) return false;
  }
}

termios RawTermios(termios t, const RawMode& mode) {
  const bool xonXoff = mode.flowControl == 1 || mode.flowControl == 3;
  const bool rtsCts = mode.flowControl == 2 || mode.flowControl == 3;
  // No IXANY: only XON ends the far end's XOFF, not any key.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY);
  if (xonXoff) t.c_iflag |= IXON;
  if (mode.rawOutput) t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No signals from keys: Ctrl-C is a key, as on a DOS door.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8 | CREAD;
  if (mode.lineSpeed != 0) {
    const speed_t speed = SpeedCode(mode.lineSpeed);
    if (speed != B0) {
      cfsetispeed(&t, speed);
      cfsetospeed(&t, speed);
    }
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    if (rtsCts) {
      t.c_cflag |= CRTSCTS;
    } else {
      t.c_cflag &= ~CRTSCTS;
    }
    if (xonXoff) t.c_iflag |= IXOFF;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace yulden
