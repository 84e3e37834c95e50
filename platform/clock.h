#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace yulden {

// Nanoseconds on a monotonic clock.
using MonoNanos = std::int64_t;

inline constexpr MonoNanos kSecond = 1'000'000'000;
// One PC timer tick: 65536 / 1193182 s, about 54.925 ms (18.2 a second).
inline constexpr MonoNanos kTick = 65536LL * kSecond / 1193182LL;
inline constexpr MonoNanos kForever = INT64_MAX;

struct LocalDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
};

// Everything the program asks of time, so tests can run on a fake one.
class Clock {
 public:
  virtual ~Clock() = default;

  virtual MonoNanos Now() = 0;
  // Blocks until one of `fds` is readable or hung up, or `deadline` passes.
  // Entries of -1 are ignored. May return early (a signal, a fake event);
  // callers always look again at what they wait for. Never spins.
  virtual bool WaitReadable(std::span<const int> fds, MonoNanos deadline) = 0;
  // Blocks until `fd` can take bytes or is hung up, or `deadline` passes.
  // The same early returns as WaitReadable.
  virtual bool WaitWritable(int fd, MonoNanos deadline) = 0;
  virtual LocalDateTime LocalNow() = 0;
};

// The real clock: CLOCK_MONOTONIC, ppoll(2), local time.
Clock& SystemClock();

std::string DateText(const LocalDateTime& t);  // mm-dd-yyyy
std::string TimeText(const LocalDateTime& t);  // hh:mm:ss
int SecondsSinceMidnight(const LocalDateTime& t);

}  // namespace yulden
