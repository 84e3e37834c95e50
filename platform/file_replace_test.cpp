#include "platform/file_replace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

using Names = std::set<std::string>;

class FileReplaceTest : public ::testing::Test {
 protected:
  LordDir dir;
};

TEST_F(FileReplaceTest, ReplaceKeepsTheSpellingAndModeAndLeavesNoTemporaryFile) {
  dir.WriteFile("3RDPARTY.DAT", "old contents that are longer\r\n");
  ASSERT_EQ(chmod((dir.File("3RDPARTY.DAT")).c_str(), 0640), 0);
  ReplaceFile(dir.File("3rdparty.dat"), "new\r\n");
  EXPECT_EQ(dir.FileNames(), (Names{"3RDPARTY.DAT"}));
  EXPECT_EQ(dir.ReadFile("3RDPARTY.DAT"), "new\r\n");
  struct stat st;
  ASSERT_EQ(stat((dir.File("3RDPARTY.DAT")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  ReplaceFile(dir.File("New.Dat"), "x");
  EXPECT_EQ(dir.FileNames(), (Names{"3RDPARTY.DAT", "New.Dat"}));
}

TEST_F(FileReplaceTest, ReplaceNeverWritesThroughASymbolicLink) {
  dir.WriteFile("elsewhere", "keep");
  ASSERT_EQ(symlink((dir.File("elsewhere")).c_str(), (dir.File("3rdparty.dat")).c_str()), 0);
  ReplaceFile(dir.File("3rdparty.dat"), "new");
  EXPECT_EQ(dir.ReadFile("elsewhere"), "keep");
  EXPECT_EQ(dir.ReadFile("3rdparty.dat"), "new");
}

}  // namespace
}  // namespace yulden
