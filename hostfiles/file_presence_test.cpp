/*
 * Follows one name through the states absent, empty and holding a byte, in a LordDir of its own.
 */
#include "hostfiles/file_presence.h"

#include <gtest/gtest.h>

#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

TEST(ExistsRemovingEmpty, NeedsOneByteAndDeletesAnEmptyFile) {
  LordDir dir;
  EXPECT_FALSE(ExistsRemovingEmpty(dir.File("INFO.1")));
  EXPECT_TRUE(dir.FileNames().empty());
  dir.WriteFile("INFO.1", "");
  EXPECT_FALSE(ExistsRemovingEmpty(dir.File("INFO.1")));
  EXPECT_FALSE(dir.Exists("INFO.1"));
  dir.WriteFile("INFO.1", "x");
  // Written as INFO.1 and asked for as info.1: letter case must not matter.
  EXPECT_TRUE(ExistsRemovingEmpty(dir.File("info.1")));
  EXPECT_EQ(dir.ReadFile("INFO.1"), "x");
}

}  // namespace
}  // namespace yulden
