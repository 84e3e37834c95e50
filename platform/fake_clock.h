#pragma once

#include <functional>
#include <map>

#include "platform/clock.h"

namespace yulden {

// A clock that moves only when the program waits. Events scheduled with At()
// run when a wait reaches their time, so a test can make a key arrive or a
// lock file vanish at a chosen moment.
class FakeClock : public Clock {
 public:
  MonoNanos Now() override { return now_; }
  // Moves the time on to `when`, running the events due by then.
  void SleepUntil(MonoNanos when);
  // Polls the descriptors without waiting; when none is ready, moves to the
  // next event (or the deadline) instead of blocking. A wait for ever with
  // nothing scheduled throws, so a test cannot hang.
  bool WaitReadable(std::span<const int> fds, MonoNanos deadline) override;
  // Likewise for a descriptor that cannot take bytes now.
  bool WaitWritable(int fd, MonoNanos deadline) override;
  LocalDateTime LocalNow() override;

  void At(MonoNanos when, std::function<void()> event);
  void SetDate(LocalDateTime start) { start_ = start; }
  void Advance(MonoNanos by) { SleepUntil(now_ + by); }
  int sleeps() const { return sleeps_; }

 private:
  void RunEventsUntil(MonoNanos when);
  // Ready now, or the next event before `deadline` ran, or time moved to it.
  bool WaitFor(std::span<const int> fds, short events, MonoNanos deadline);

  MonoNanos now_ = 1000 * kSecond;
  LocalDateTime start_{2001, 12, 24, 18, 0, 0};
  std::multimap<MonoNanos, std::function<void()>> events_;
  int sleeps_ = 0;
};

}  // namespace yulden
