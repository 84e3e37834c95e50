/*
 * Keeps time for tests without real waiting: sleeps and waits that find nothing ready move now_
 * on, and RunEventsUntil runs the scheduled events in order of time as it passes them.
 */
#include "platform/fake_clock.h"

#include <poll.h>

#include <stdexcept>
#include <vector>

namespace yulden {

void FakeClock::RunEventsUntil(MonoNanos when) {
  while (!events_.empty() && events_.begin()->first <= when) {
    // Taken out before it runs, so an event may schedule others; those due by `when` still run in
    // this loop.
    auto node = events_.extract(events_.begin());
    // An event set for a time already past runs now, without turning the clock back.
    if (node.key() > now_) now_ = node.key();
    node.mapped()();
  }
  if (when > now_) now_ = when;
}

void FakeClock::SleepUntil(MonoNanos when) {
  ++sleeps_;
  RunEventsUntil(when);
}

bool FakeClock::WaitReadable(std::span<const int> fds, MonoNanos deadline) {
  return WaitFor(fds, POLLIN, deadline);
}

bool FakeClock::WaitWritable(int fd, MonoNanos deadline) {
  return WaitFor(std::span<const int>(&fd, 1), POLLOUT, deadline);
}

bool FakeClock::WaitFor(std::span<const int> fds, short events, MonoNanos deadline) {
  std::vector<pollfd> p;
  for (int fd : fds)
    if (fd >= 0) p.push_back({fd, events, 0});
  if (!p.empty() && poll(p.data(), p.size(), 0) > 0) return true;
  if (!events_.empty() && events_.begin()->first <= deadline) {
    RunEventsUntil(events_.begin()->first);
    // True though perhaps nothing is ready: the event may have changed something, so the caller
    // has to look again.
    return true;
  }
  if (deadline == kForever)
    throw std::logic_error("FakeClock: wait for ever with nothing scheduled");
  RunEventsUntil(deadline);
  return false;
}

LocalDateTime FakeClock::LocalNow() {
  LocalDateTime t = start_;
  // The clock starts at 1000 seconds, which stands for start_: at 1090 seconds, 18:00:00 has
  // become 18:01:30.
  long long secs = t.hour * 3600LL + t.minute * 60 + t.second + (now_ - 1000 * kSecond) / kSecond;
  // Days are not rolled over; tests set the date they need.
  secs %= 86400;
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  return t;
}

void FakeClock::At(MonoNanos when, std::function<void()> event) {
  events_.emplace(when, std::move(event));
}

}  // namespace yulden
