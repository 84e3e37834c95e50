/*
 * Follows unnamed files through a real directory: one that is linked, one whose name is already
 * taken and one dropped without a link.
 */
#include "platform/unnamed_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "platform/file_mark.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

using Names = std::set<std::string>;

class UnnamedFileTest : public ::testing::Test {
 protected:
  LordDir dir;
};

TEST_F(UnnamedFileTest, AnUnnamedFileAppearsWholeWhenLinkedAndNeverOverAnother) {
  {
    UnnamedFile file(dir.File("MAIL1.DAX"), "K\r\n");
    ASSERT_TRUE(file.Made());
    EXPECT_TRUE(dir.FileNames().empty());  // nothing there before the link
    // Taken before the link and compared with the named file's mark afterwards, so linking must
    // not alter it.
    const FileMark mark = file.Mark();
    EXPECT_EQ(file.Link(), std::optional<bool>(true));
    EXPECT_EQ(MarkOf(dir.File("MAIL1.DAX")), std::optional<FileMark>(mark));
  }
  EXPECT_EQ(dir.ReadFile("MAIL1.DAX"), "K\r\n");
  {
    UnnamedFile late(dir.File("MAIL1.DAX"), "late\r\n");
    // The name exists from the first block, so linkat fails with EEXIST and the old contents stay.
    EXPECT_EQ(late.Link(), std::optional<bool>(false));
    UnnamedFile never(dir.File("MAIL2.DAX"), "K\r\n");  // dropped unlinked: nothing left
  }
  EXPECT_EQ(dir.ReadFile("MAIL1.DAX"), "K\r\n");
  EXPECT_EQ(dir.FileNames(), (Names{"MAIL1.DAX"}));
}

}  // namespace
}  // namespace yulden
