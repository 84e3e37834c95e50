/*
 * Checks the clock's texts, its waits against real time and a pipe, and how hangup signals and
 * nested deferrals behave. The hangup flag outlives a single wait, so the signal test clears it
 * before and after.
 */
#include "door/clock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "door/signals.h"

namespace yulden {
namespace {

TEST(ClockTexts, DateTimeAndSeconds) {
  LocalDateTime t{2001, 12, 24, 18, 5, 9};
  EXPECT_EQ(DateText(t), "12-24-2001");
  EXPECT_EQ(TimeText(t), "18:05:09");
  // 18:05:09 gives 64800 + 300 + 9 = 65109.
  EXPECT_EQ(SecondsSinceMidnight(t), 18 * 3600 + 5 * 60 + 9);
  LocalDateTime early{2002, 1, 2, 0, 0, 7};
  EXPECT_EQ(DateText(early), "01-02-2002");
  EXPECT_EQ(TimeText(early), "00:00:07");
}

TEST(SystemClock, SleepsAndWaitsReachTheirDeadline) {
  Clock& clock = SystemClock();
  MonoNanos start = clock.Now();
  clock.SleepUntil(start + 2 * kTick);
  EXPECT_GE(clock.Now(), start + 2 * kTick);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The -1 entry must neither end the wait early nor hide the pipe beside it.
  const int fds[] = {p[0], -1};
  MonoNanos deadline = clock.Now() + kTick;
  EXPECT_FALSE(clock.WaitReadable(fds, deadline));
  EXPECT_GE(clock.Now(), deadline);
  // The byte is written first and never read, so the unbounded wait below finds the pipe readable
  // at once.
  ASSERT_EQ(write(p[1], "k", 1), 1);
  EXPECT_TRUE(clock.WaitReadable(fds, kForever));
  close(p[0]);
  close(p[1]);

  LocalDateTime now = clock.LocalNow();
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
}

TEST(SystemClock, AHangupSignalEndsAWaitForEver) {
  InstallSignalHandlers();
  ClearHangupForTest();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const int fds[] = {p[0]};
  // Sent before the wait begins: the wait must still end.
  raise(SIGHUP);
  EXPECT_TRUE(HangupRequested());
  EXPECT_FALSE(SystemClock().WaitReadable(fds, kForever));
  // The flag from SIGHUP is still set when this wait begins.
  std::thread later([] { kill(getpid(), SIGTERM); });
  EXPECT_FALSE(SystemClock().WaitReadable(fds, SystemClock().Now() + 30 * kSecond));
  // Joining before the clear keeps a late SIGTERM from setting the flag again.
  later.join();
  ClearHangupForTest();
  EXPECT_FALSE(HangupRequested());
  close(p[0]);
  close(p[1]);
}

TEST(HangupDeferral, ActiveWhileOneLives) {
  EXPECT_FALSE(HangupDeferral::Active());
  {
    HangupDeferral outer;
    {
      HangupDeferral inner;
      EXPECT_TRUE(HangupDeferral::Active());
    }
    // The inner one's end must leave the outer's deferral in force.
    EXPECT_TRUE(HangupDeferral::Active());
  }
  EXPECT_FALSE(HangupDeferral::Active());
}

}  // namespace
}  // namespace yulden
