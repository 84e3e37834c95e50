#pragma once

#include <string_view>

#include "platform/clock.h"

namespace yulden {

// Writes to the local screen (standard output) without ever holding the run
// for long: a screen that takes nothing (a pipe nobody reads, a stopped
// terminal) is given up to kStall without progress and kMost in all, then
// what it has not taken is dropped; while it keeps taking nothing, later
// writes are tried once and not waited for. A signal that asks the run to end
// stops the wait at once. The waits and their limits are on `clock`.
//
// The descriptor's mode is shared with whoever else has it open (the BBS,
// the shell, standard input on a terminal), so it is never changed: a
// terminal, a pipe or a device gets a descriptor of its own, opened again
// through /proc/self/fd in non-blocking mode; a socket is sent to without
// waiting; a regular file takes every write at once. Where it cannot be
// opened again, the shared descriptor is written only when poll says it
// takes bytes, in pieces it takes at once (WriteWithoutWaiting).
class ScreenWriter {
 public:
  static constexpr MonoNanos kStall = kSecond / 5;  // 200 ms
  static constexpr MonoNanos kMost = kSecond;

  ScreenWriter(int fd, Clock& clock);
  ~ScreenWriter();
  ScreenWriter(const ScreenWriter&) = delete;
  ScreenWriter& operator=(const ScreenWriter&) = delete;

  // True when everything went; false when some was dropped.
  bool Write(std::string_view bytes);
  // The descriptor written to: the screen's own, or the one given.
  int Descriptor() const { return fd_; }

 private:
  enum class Kind { kFile, kOwn, kSocket, kShared };
  long WriteOnce(std::string_view bytes);

  int given_;
  int fd_;
  Clock& clock_;
  Kind kind_ = Kind::kShared;
  bool stalled_ = false;  // the last write was dropped from
};

}  // namespace yulden
