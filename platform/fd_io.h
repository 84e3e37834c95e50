#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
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

// One write that does not wait (at `offset` when it is 0 or more), and
// never changes the descriptor's mode: that belongs to the open file, which
// may be shared with the BBS and with standard input, and a mode switched
// for a moment would stay switched for them when the program is killed. A
// descriptor in non-blocking mode is written at once; one in blocking mode
// as WriteWhenReady does. -1 with EAGAIN when it takes nothing now.
ssize_t WriteWithoutWaiting(int fd, std::string_view data, long long offset = -1);

// The most that WriteWhenReady writes at once. A pipe that poll finds
// writable has room for a page at least, and a serial port's driver is
// writable only while fewer than this many bytes wait in its buffer (of
// 4 KiB), so either takes such a piece without waiting.
inline constexpr std::size_t kReadyPiece = 256;

// One write to a descriptor that may be in blocking mode: only when poll
// finds that it takes bytes (or has failed, which the write then tells),
// and no more than kReadyPiece bytes. Only a pseudo-terminal whose far end
// has all but stopped reading may keep such a write waiting, until it reads
// or hangs up; a signal ends that wait too (the handlers do not restart
// calls). -1 with EAGAIN when it takes nothing now.
ssize_t WriteWhenReady(int fd, std::string_view data, long long offset = -1);

// The open file behind `fd` opened once more, as a descriptor of the
// program's own with a file description of its own: non-blocking,
// close-on-exec, never the controlling terminal, numbered from
// kFirstOwnDescriptor and noted as own. `access` is O_RDONLY, O_WRONLY or
// O_RDWR. A terminal, a pipe or a device can so be read and written without
// waiting while the BBS's own descriptor keeps its mode. -1 when that cannot
// be done: no /proc, no permission to open the file (a terminal or pipe
// made by another user), a pipe with nobody at its other end, or another
// file than `fd`'s would open (a pseudo-terminal's master, whose device
// makes a new one at every open; a socket, which cannot be opened at all).
int OpenOwnDescriptor(int fd, int access);
// Closes a descriptor of OpenOwnDescriptor and forgets it; -1 is passed over.
void CloseOwnDescriptor(int fd);

// tcsetattr(TCSANOW), retried when a signal interrupts it. False when the
// terminal refuses the modes (a terminal that has hung up, for instance),
// with errno telling why.
bool SetTerminalModes(int fd, const termios& modes);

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
