#include "platform/file_replace.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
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

// A directory that takes the rename but cannot be opened to be synced (no
// read permission, for an account that may not read it: nobody, when the
// tests run as root). A replacement whose name must outlast a power cut is
// then a fault, the file replaced all the same; a lock file's, which need
// not outlive the boot, is done.
TEST_F(FileReplaceTest, ADirectoryThatCannotBeSyncedFailsAReplacementThatMustOutlastAPowerCut) {
  dir.WriteFile("3RDPARTY.DAT", "old");
  dir.WriteFile("LOGNOW.TXX", "lock");
  ASSERT_EQ(chmod(dir.Dir().c_str(), 0333), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    try {
      ReplaceFile(dir.File("LOGNOW.TXX"), "ours", {}, NameOutlasts::kBoot);
    } catch (const std::exception&) {
      _exit(3);
    }
    try {
      ReplaceFile(dir.File("3RDPARTY.DAT"), "new");
    } catch (const std::runtime_error& e) {
      _exit(std::string(e.what()).find("directory") != std::string::npos ? 0 : 4);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(chmod(dir.Dir().c_str(), 0700), 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(dir.FileNames(), (Names{"3RDPARTY.DAT", "LOGNOW.TXX"}));
  EXPECT_EQ(dir.ReadFile("3RDPARTY.DAT"), "new");
  EXPECT_EQ(dir.ReadFile("LOGNOW.TXX"), "ours");
}

}  // namespace
}  // namespace yulden
