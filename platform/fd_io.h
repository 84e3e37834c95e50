#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace yulden {

// Writes all of `data` to `fd`, also when the descriptor takes it in
// pieces: an interrupted write is retried and a descriptor that would block
// is waited on. With `offset` 0 or more the bytes go there (the file
// position stays). Returns 0, or the errno of the write that failed.
// It never blocks inside write(), whatever the descriptor's mode: one that
// takes nothing (a screen nobody reads) is waited on together with the
// signal pipe, and once a hang-up or SIGTERM asks the run to end it is left
// with EAGAIN and the rest unwritten.
int WriteAll(int fd, std::string_view data, long long offset = -1);

// The same for a descriptor known to be a regular file, which takes every
// write without waiting: plain writes, without asking what the descriptor
// is first.
int WriteAllToFile(int fd, std::string_view data, long long offset = -1);

// One write that does not wait (at `offset` when it is 0 or more). A
// descriptor in blocking mode is switched for this write only: its mode may
// be shared with the BBS and with standard input.
ssize_t WriteWithoutWaiting(int fd, std::string_view data, long long offset = -1);

// The lowest number of a descriptor the program opens for itself and keeps,
// clear of the low numbers, where the BBS hands descriptors over.
inline constexpr int kFirstOwnDescriptor = 64;

// The descriptors the program opens for itself and keeps for the run (the
// signal pipe, the local screen's own descriptor), which a drop file can
// never name as the caller's line.
void NoteOwnDescriptor(int fd);
void ForgetOwnDescriptor(int fd);
bool IsOwnDescriptor(int fd);

// What names an open file: its device and inode (two descriptors with the
// same lead to the same socket, pipe, terminal or file, for instance 0 and 1
// of a program that a board runs on one connection); nothing for a
// descriptor that is not open.
struct FileIdentity {
  unsigned long long device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(int fd);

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
