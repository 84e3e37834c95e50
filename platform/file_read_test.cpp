/*
 * Checks that size and reads find a file in any letter case, and that partial reads stop at the
 * file's end.
 */
#include "platform/file_read.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

using Names = std::set<std::string>;

class FileReadTest : public ::testing::Test {
 protected:
  LordDir dir;
};

TEST_F(FileReadTest, ReadAndSizeFindAnyCase) {
  EXPECT_EQ(FileSize(dir.File("Player.Dat")), std::nullopt);
  // The explicit length keeps the zero byte and what follows it, which a plain literal would cut
  // off.
  dir.WriteFile("PLAYER.DAT", std::string("ab\0c", 4));
  EXPECT_EQ(FileSize(dir.File("Player.Dat")), 4);
  EXPECT_EQ(ReadWholeFile(dir.File("player.dat")), std::string("ab\0c", 4));
}

TEST_F(FileReadTest, ReadFilePartReadsOnlyWhatIsAsked) {
  EXPECT_EQ(ReadFilePart(dir.File("Player.Dat"), 0, 10), std::nullopt);
  // Asking for a missing file must not create it.
  EXPECT_TRUE(dir.FileNames().empty());
  dir.WriteFile("PLAYER.DAT", "abcdef");
  EXPECT_EQ(ReadFilePart(dir.File("Player.Dat"), 0, 3), "abc");
  EXPECT_EQ(ReadFilePart(dir.File("Player.Dat"), 4, 10), "ef");
  // Past the end is an empty string, distinct from the nothing of a missing file.
  EXPECT_EQ(ReadFilePart(dir.File("Player.Dat"), 10, 4), "");
  EXPECT_THROW(ReadFilePart(dir.File("Player.Dat"), -1, 4), std::runtime_error);
}

}  // namespace
}  // namespace yulden
