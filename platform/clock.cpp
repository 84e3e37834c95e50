#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/signals.h"

namespace yulden {
namespace {

MonoNanos MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<MonoNanos>(ts.tv_sec) * kSecond + ts.tv_nsec;
}

// The time left until `deadline` for ppoll, to the nanosecond, so that a
// wait ends on it and not up to a millisecond later; nullptr for ever.
const timespec* PollTimeout(MonoNanos deadline, timespec& left) {
  if (deadline == kForever) return nullptr;
  const MonoNanos nanos = std::max<MonoNanos>(deadline - MonotonicNow(), 0);
  left.tv_sec = static_cast<time_t>(nanos / kSecond);
  left.tv_nsec = static_cast<long>(nanos % kSecond);
  return &left;
}

class RealClock : public Clock {
 public:
  MonoNanos Now() override { return MonotonicNow(); }

  bool WaitReadable(std::span<const int> fds, MonoNanos deadline) override {
    std::vector<pollfd> p;
    for (int fd : fds)
      if (fd >= 0) p.push_back({fd, POLLIN, 0});
    const int wake = SignalWakeFd();
    if (wake >= 0) p.push_back({wake, POLLIN, 0});
    for (;;) {
      timespec left{};
      const timespec* timeout = PollTimeout(deadline, left);
      int n = ppoll(p.data(), p.size(), timeout, nullptr);
      if (n < 0) return false;  // a signal: the caller looks again
      bool ready = false, stale = false;
      for (pollfd& e : p) {
        if (e.revents & POLLNVAL) {
          e.fd = -1;  // a closed descriptor must not make every wait end at once
          stale = true;
        } else if (e.revents != 0) {
          if (e.fd == wake) {
            DrainSignalWake();
            return false;
          }
          ready = true;
        }
      }
      if (ready) return true;
      if (stale) continue;
      if (timeout != nullptr && MonotonicNow() >= deadline) return false;
    }
  }

  bool WaitWritable(int fd, MonoNanos deadline) override {
    pollfd p[2] = {{fd, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
    const nfds_t n = p[1].fd >= 0 ? 2 : 1;
    for (;;) {
      timespec left{};
      const timespec* timeout = PollTimeout(deadline, left);
      int ready = ppoll(p, n, timeout, nullptr);
      if (ready < 0) return false;  // a signal: the caller looks again
      if (n == 2 && p[1].revents != 0) {
        DrainSignalWake();
        return false;
      }
      if (p[0].revents != 0) return true;  // writable, hung up or closed
      if (timeout != nullptr && MonotonicNow() >= deadline) return false;
    }
  }

  LocalDateTime LocalNow() override {
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

std::string DateText(const LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.month, t.day, t.year);
  return buf;
}

std::string TimeText(const LocalDateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}

int SecondsSinceMidnight(const LocalDateTime& t) {
  return t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace yulden
