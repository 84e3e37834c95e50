/*
 * Checks that CreateExclusive refuses a name that is taken, be it by a file in the same or another
 * letter case or by a symbolic link, and leaves nothing extra behind.
 */
#include "platform/exclusive_create.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

using Names = std::set<std::string>;

class ExclusiveCreateTest : public ::testing::Test {
 protected:
  LordDir dir;
};

TEST_F(ExclusiveCreateTest, CreateExclusiveOnlyWhenNoSpellingExists) {
  EXPECT_TRUE(CreateExclusive(dir.File("Player.DaX"), "K\r\n"));
  EXPECT_EQ(dir.ReadFile("Player.DaX"), "K\r\n");
  EXPECT_FALSE(CreateExclusive(dir.File("Player.DaX"), "K\r\n"));
  dir.WriteFile("LOGNOW.TXX", "K\r\n");
  EXPECT_FALSE(CreateExclusive(dir.File("LogNow.TXX"), "K\r\n"));
  // The full listing also shows that no private working file was left over.
  EXPECT_EQ(dir.FileNames(), (Names{"LOGNOW.TXX", "Player.DaX"}));
}

TEST_F(ExclusiveCreateTest, CreateExclusiveNeverFollowsASymbolicLink) {
  // The link points at nothing, so a create that followed it would succeed and make "target".
  ASSERT_EQ(symlink((dir.File("target")).c_str(), (dir.File("MAIL5.DAX")).c_str()), 0);
  EXPECT_FALSE(CreateExclusive(dir.File("MAIL5.DAX"), "K\r\n"));
  EXPECT_FALSE(dir.Exists("target"));
}

}  // namespace
}  // namespace yulden
