/*
 * Checks the texts made from a date and the real clock: waits on a pipe, the local time of day,
 * and signals that cut a wait short. The clock tests touch state of the whole process, namely the
 * time zone, the signal handlers and the hangup flag. The zone and the flag are put back before
 * their test ends, so that later tests do not inherit them.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "platform/signals.h"

namespace yulden {
namespace {

TEST(ClockTexts, DateTimeAndSeconds) {
  LocalDateTime t{2001, 12, 24, 18, 5, 9};
  EXPECT_EQ(DateText(t), "12-24-2001");
  EXPECT_EQ(TimeText(t), "18:05:09");
  EXPECT_EQ(SecondsSinceMidnight(t), 18 * 3600 + 5 * 60 + 9);
  // One-digit fields and the hour after midnight, so that a lost leading zero would show.
  LocalDateTime early{2002, 1, 2, 0, 0, 7};
  EXPECT_EQ(DateText(early), "01-02-2002");
  EXPECT_EQ(TimeText(early), "00:00:07");
}

TEST(SystemClock, WaitsReachTheirDeadline) {
  Clock& clock = SystemClock();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Negative entries are left out of the poll, so the -1 must neither end the wait nor count as
  // ready.
  const int fds[] = {p[0], -1};
  MonoNanos deadline = clock.Now() + kTick;
  EXPECT_FALSE(clock.WaitReadable(fds, deadline));
  // Nothing was written to the pipe, so false must mean that the full tick of about 55 ms has
  // passed.
  EXPECT_GE(clock.Now(), deadline);
  ASSERT_EQ(write(p[1], "k", 1), 1);
  EXPECT_TRUE(clock.WaitReadable(fds, kForever));
  close(p[0]);
  close(p[1]);
}

TEST(SystemClock, LocalNowIsTheLocalTimeOfDayNow) {
  // Taken in a zone five hours behind UTC without summer time, so that a
  // clock that gave UTC, or the wrong fields, would show.
  const char* oldZone = std::getenv("TZ");
  // Copied because setenv may invalidate the string that getenv points to.
  std::string saved = oldZone ? oldZone : "";
  // POSIX counts offsets west of Greenwich as positive, so this is a zone named -05 at UTC-5, with
  // no summer-time rule.
  setenv("TZ", "<-05>5", 1);
  // localtime_r need not look at TZ by itself; tzset makes the new zone count.
  tzset();
  // The second may turn while the clock is read, so the time is taken on both sides and either one
  // is accepted below.
  const std::time_t before = std::time(nullptr);
  LocalDateTime now = SystemClock().LocalNow();
  const std::time_t after = std::time(nullptr);
  if (oldZone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();

  // The same moment written out from UTC by hand: days since 1970 to a date.
  auto utc = [](std::time_t t) {
    long long secs = static_cast<long long>(t) - 5 * 3600;
    long long days = secs / 86400, rest = secs % 86400;
    LocalDateTime d;
    d.hour = static_cast<int>(rest / 3600);
    d.minute = static_cast<int>(rest / 60 % 60);
    d.second = static_cast<int>(rest % 60);
    int year = 1970;
    // Days count from 0: day 365 is not below 1970's length of 365, so it becomes day 0 of 1971.
    for (;;) {
      int length = (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
      if (days < length) break;
      days -= length;
      ++year;
    }
    const int months[] = {31, (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 29 : 28,
                          31, 30,
                          31, 30,
                          31, 31,
                          30, 31,
                          30, 31};
    // Day 59 of a common year loses 31 and then 28, which leaves day 0 of month index 2, March 1.
    // In a leap year it stops at index 1 with 28 left, February 29.
    int month = 0;
    while (days >= months[month]) days -= months[month++];
    d.year = year;
    d.month = month + 1;
    d.day = static_cast<int>(days) + 1;
    return d;
  };
  auto same = [](const LocalDateTime& a, const LocalDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
  };
  EXPECT_TRUE(same(now, utc(before)) || same(now, utc(after)))
      << DateText(now) << " " << TimeText(now) << " vs " << DateText(utc(before)) << " "
      << TimeText(utc(before));
}

TEST(SystemClock, AHangupSignalEndsAWaitForEver) {
  // Without handlers, the default action of SIGHUP and SIGTERM would end the test program.
  InstallSignalHandlers();
  ClearHangupForTest();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const int fds[] = {p[0]};
  // Sent before the wait begins: the wait must still end.
  raise(SIGHUP);
  // raise returns only after the handler has run, so the flag can be checked at once.
  EXPECT_TRUE(HangupRequested());
  // A signal that came earlier cannot interrupt ppoll. The wait ends because it polls the signal
  // wake descriptor beside the pipe, and it drains that before returning.
  EXPECT_FALSE(SystemClock().WaitReadable(fds, kForever));
  // This signal may land before the wait or during it; both must give false.
  std::thread later([] { kill(getpid(), SIGTERM); });
  EXPECT_FALSE(SystemClock().WaitReadable(fds, SystemClock().Now() + 30 * kSecond));
  later.join();
  ClearHangupForTest();
  EXPECT_FALSE(HangupRequested());
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace yulden
