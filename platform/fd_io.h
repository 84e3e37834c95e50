#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace yulden {

// Writes all of `data` to `fd`, a descriptor known to be a regular file,
// which takes every write without waiting: plain writes, an interrupted one
// retried. With `offset` 0 or more the bytes go there (the file position
// stays). Returns 0, or the errno of the write that failed.
int WriteAllToFile(int fd, std::string_view data, long long offset = -1);

// One write that does not wait, and never changes the descriptor's mode:
// that belongs to the open file, which may be shared with the BBS and with
// standard input, and a mode switched for a moment would stay switched for
// them when the program is killed. A descriptor in non-blocking mode is
// written at once; one in blocking mode as WriteWhenReady does. -1 with
// EAGAIN when it takes nothing now.
ssize_t WriteWithoutWaiting(int fd, std::string_view data);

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
ssize_t WriteWhenReady(int fd, std::string_view data);

}  // namespace yulden
