#pragma once

#include <termios.h>

#include <cstdint>

namespace yulden {

// The line speeds in bit/s that a line runs at: 300 to 115200, as the
// door's serial driver knows them.
bool IsLineSpeed(std::int32_t lineSpeed);

// tcsetattr(TCSANOW), retried when a signal interrupts it. False when the
// terminal refuses the modes (a terminal that has hung up, for instance),
// with errno telling why.
bool SetTerminalModes(int fd, const termios& modes);

// How a terminal device is to be put in raw mode.
struct RawMode {
  // The line speed in bit/s, set together with 8 data bits, no parity, one
  // stop bit and the RTS/CTS handshake that flowControl asks for (a serial
  // device that the program opens). 0 keeps the speed, the stop bits and the
  // handshake that the device came with (a line handed over, the keyboard).
  std::int32_t lineSpeed = 0;
  // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both. With XON/XOFF the far end's XOFF
  // and XON hold and release the output and never arrive as bytes; with a
  // line speed the device also sends XOFF when its input fills.
  int flowControl = 0;
  // Bytes go out exactly as written. Off for a keyboard whose terminal is
  // also the screen, whose output stays as it was found.
  bool rawOutput = true;
};

// `found` in raw mode: no echo, no line editing, no signals from keys, input
// bytes as they come (8 bits, nothing translated), reads that wait for one
// byte.
termios RawTermios(termios found, const RawMode& mode);

}  // namespace yulden
