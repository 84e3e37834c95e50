#include "platform/machine.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace yulden {
namespace {

// A process is known by its number and its start: the one that took a
// number since (another start) is not the one that had it.
TEST(ProcessRunning, TellsAProcessFromAnotherThatTookItsNumber) {
  const MachineBoot& self = ThisMachineBoot();
  ASSERT_GT(self.started, 0) << "no start time in /proc/self/stat";
  EXPECT_EQ(ProcessStarted(self.process), self.started);
  EXPECT_TRUE(ProcessRunning(self.process, self.started));
  EXPECT_TRUE(ProcessRunning(self.process, 0));  // its start not known
  EXPECT_FALSE(ProcessRunning(self.process, self.started + 1));

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(ProcessRunning(child, 0));
  EXPECT_EQ(ProcessStarted(child), 0);
  EXPECT_FALSE(ProcessRunning(0, 0));
  EXPECT_FALSE(ProcessRunning(1LL << 40, 0));
}

// The start is read past the process's name, whatever the name holds.
TEST(ProcessStarted, ReadsPastANameWithBlanksAndParentheses) {
  const long long plain = ProcessStarted(getpid());
  ASSERT_GT(plain, 0);
  char old[17] = {};
  ASSERT_EQ(prctl(PR_GET_NAME, old), 0);
  ASSERT_EQ(prctl(PR_SET_NAME, "a) 9 9 (b) 7"), 0);
  const long long named = ProcessStarted(getpid());
  ASSERT_EQ(prctl(PR_SET_NAME, old), 0);
  EXPECT_EQ(named, plain);
}

}  // namespace
}  // namespace yulden
