#include "platform/append_target.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/case_blind_lookup.h"
#include "tests/support/full_disk.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::FailsWithFilesCappedAt20Bytes;
using e2e::LordDir;

using Names = std::set<std::string>;

class AppendTargetTest : public ::testing::Test {
 protected:
  LordDir dir;
};

TEST_F(AppendTargetTest, AppendGoesToTheExistingSpellingOrCreatesTheWrittenOne) {
  AppendToFile(dir.File("LogNow.TXT"), "one\r\n");
  dir.WriteFile("MAIL5.DAT", "old\r\n");
  AppendToFile(dir.File("Mail5.DAT"), "new\r\n");
  AppendToFile(dir.File("LOGNOW.txt"), "two\r\n");
  EXPECT_EQ(dir.FileNames(), (Names{"LogNow.TXT", "MAIL5.DAT"}));
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "one\r\ntwo\r\n");
  EXPECT_EQ(dir.ReadFile("MAIL5.DAT"), "old\r\nnew\r\n");
}

TEST_F(AppendTargetTest, AnAppendThatStopsHalfwayIsTakenBack) {
  dir.WriteFile("LogNow.TXT", "old entry\r\n");
  // A child whose files may not grow past 20 bytes fails like a full disk.
  EXPECT_TRUE(FailsWithFilesCappedAt20Bytes([&] {
    AppendToFile(dir.File("LogNow.TXT"), std::string(100, 'x'));
  })) << "the append did not fail";
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "old entry\r\n");
}

TEST_F(AppendTargetTest, AFileLookedUpThroughALookIsOpenedWithoutReadingTheDirectoryAgain) {
  dir.WriteFile("MAIL1.DAT", "old\r\n");
  DirectoryLook look(dir.Dir(), {"Mail1.DAT", "Mail2.DAT"});
  // Made after the look by another spelling: the look says it was missing,
  // so the append makes the program's own name (the caller holds the lock,
  // so nobody else makes one).
  dir.WriteFile("mail2.dat", "");
  {
    AppendTarget found(dir.File("Mail1.DAT"), &look);
    EXPECT_TRUE(found.Existed());
    EXPECT_EQ(found.Path(), dir.File("MAIL1.DAT"));
    found.Append("new\r\n");
    EXPECT_EQ(found.Finish(true), "");
    AppendTarget missing(dir.File("Mail2.DAT"), &look);
    EXPECT_FALSE(missing.Existed());
    EXPECT_TRUE(missing.Make());
    EXPECT_EQ(missing.Finish(false), "");
  }
  EXPECT_EQ(dir.ReadFile("MAIL1.DAT"), "old\r\nnew\r\n");
  EXPECT_EQ(dir.FileNames(), (Names{"MAIL1.DAT", "Mail2.DAT", "mail2.dat"}));
  // Forgotten, the name is looked up afresh.
  look.Forget(dir.File("mail2.DAT"));
  EXPECT_FALSE(look.Covers(dir.File("Mail2.DAT")));
  EXPECT_EQ(AppendTarget(dir.File("MAIL2.dat"), &look).Path(), LocatePath(dir.File("MAIL2.dat")));
  look.SyncDirectory();
  DirectoryLook(dir.Dir(), {}).SyncDirectory();  // nothing read: the directory opened to be synced
}

}  // namespace
}  // namespace yulden
