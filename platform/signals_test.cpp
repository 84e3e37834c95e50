/*
 * Raises real signals in the test process and checks the two traces they leave, a flag that stays
 * set and a wake pipe that can be emptied apart from it, along with the pipe's place among the
 * descriptors and the nesting of HangupDeferral.
 */
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "platform/own_descriptors.h"

namespace yulden {
namespace {

TEST(Signals, HangupAndTerminateAreRememberedAndWakeTheirPipe) {
  InstallSignalHandlers();
  for (int signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    ClearHangupForTest();
    EXPECT_FALSE(HangupRequested());
    pollfd p{SignalWakeFd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << signal;
    // raise returns only after the handler has run, so the checks below need no waiting.
    raise(signal);
    EXPECT_TRUE(HangupRequested()) << signal;
    EXPECT_EQ(poll(&p, 1, 0), 1) << signal;
    DrainSignalWake();
    EXPECT_EQ(poll(&p, 1, 0), 0) << signal;
    EXPECT_TRUE(HangupRequested()) << signal;  // draining the pipe forgets nothing
  }
  ClearHangupForTest();
}

TEST(Signals, ABrokenPipeIsIgnored) {
  InstallSignalHandlers();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  EXPECT_EQ(write(p[1], "x", 1), -1);  // EPIPE, and the test lives on
  close(p[1]);
  // SIGPIPE is ignored rather than handled, so it never sets the hang-up flag.
  EXPECT_FALSE(HangupRequested());
}

TEST(Signals, TheWakePipeLiesClearOfTheLowDescriptors) {
  InstallSignalHandlers();
  EXPECT_GE(SignalWakeFd(), 64);
  // Noted as the program's own: never taken for a caller's line.
  EXPECT_TRUE(IsOwnDescriptor(SignalWakeFd()));
  EXPECT_FALSE(IsOwnDescriptor(0));
}

TEST(HangupDeferral, ActiveWhileOneLives) {
  EXPECT_FALSE(HangupDeferral::Active());
  {
    HangupDeferral outer;
    {
      HangupDeferral inner;
      EXPECT_TRUE(HangupDeferral::Active());
    }
    // The count goes 1, 2, 1, 0: the inner one's end must not lift the outer one's deferral.
    EXPECT_TRUE(HangupDeferral::Active());
  }
  EXPECT_FALSE(HangupDeferral::Active());
}

}  // namespace
}  // namespace yulden
