#include "platform/own_file.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "platform/file_read.h"
#include "tests/support/full_disk.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::FailsWithFilesCappedAt20Bytes;
using e2e::LordDir;

using Names = std::set<std::string>;

// A part of the program's own file read through an OwnFile opened for it
// alone, as the pay-out's recovery reads a day stamp.
std::string ReadOwnPart(const std::string& path, long long offset, std::size_t count) {
  OwnFile file(path);
  std::string bytes = file.ReadPart(offset, count);
  file.Close();
  return bytes;
}

class OwnFileTest : public ::testing::Test {
 protected:
  LordDir dir;
};

TEST_F(OwnFileTest, TheProgramsOwnFileIsOpenedForWritingEvenToBeRead) {
  EXPECT_EQ(ReadOwnPart(dir.File("YULDEN.DTE"), 8, 4), "");
  EXPECT_EQ(dir.FileNames(), (Names{"YULDEN.DTE"}));
  dir.WriteFile("YULDEN.DTE", "0123456789");
  EXPECT_EQ(ReadOwnPart(dir.File("yulden.dte"), 8, 4), "89");

  // As an account that may not write the file (nobody, when the tests run
  // as root), already the read is a fault.
  ASSERT_EQ(chmod(dir.Dir().c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir.File("YULDEN.DTE")).c_str(), 0444), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    if (ReadFilePart(dir.File("YULDEN.DTE"), 0, 4) != "0123") _exit(3);
    try {
      ReadOwnPart(dir.File("YULDEN.DTE"), 0, 4);
    } catch (const std::runtime_error& e) {
      _exit(std::string(e.what()).find("Permission denied") != std::string::npos ? 0 : 4);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}

TEST_F(OwnFileTest, TheOwnFileHeldOpenReadsAndWritesOneRecordInPlace) {
  dir.WriteFile("yulden.dte", "0123456789");
  {
    OwnFile file(dir.File("YULDEN.DTE"));
    EXPECT_EQ(file.ReadPart(8, 4), "89");
    file.WriteAt(12, "ab");  // past the end: the gap is zeros
    EXPECT_EQ(file.ReadPart(8, 8), std::string("89\0\0ab", 6));
    file.Close();
  }
  EXPECT_EQ(dir.FileNames(), (Names{"yulden.dte"}));
  EXPECT_EQ(dir.ReadFile("yulden.dte"), std::string("0123456789\0\0ab", 14));

  // Missing, it is created at its first use; a link is never opened.
  OwnFile created(dir.File("NEW.DTE"));
  EXPECT_EQ(created.ReadPart(0, 4), "");
  EXPECT_TRUE(dir.Exists("NEW.DTE"));
  ASSERT_EQ(symlink(dir.File("NEW.DTE").c_str(), dir.File("LINK.DTE").c_str()), 0);
  OwnFile linked(dir.File("LINK.DTE"));
  EXPECT_THROW(linked.WriteAt(0, "x"), std::runtime_error);
  EXPECT_EQ(dir.ReadFile("NEW.DTE"), "");
}

TEST_F(OwnFileTest, TheOwnRecordIsWrittenBackSoItsRoomIsTaken) {
  EXPECT_EQ(ReadOwnRecord(dir.File("YULDEN.DTE"), 4, 4), "");
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string(8, '\0'));
  dir.WriteFile("YULDEN.DTE", "0123456789");
  EXPECT_EQ(ReadOwnRecord(dir.File("yulden.dte"), 8, 4), "89");
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string("01234567\0\0\0\0", 12));
  EXPECT_EQ(ReadOwnRecord(dir.File("YULDEN.DTE"), 0, 4), "0123");
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string("01234567\0\0\0\0", 12));

  // A record that cannot be given its room (a full disk: here a file-size
  // limit) is a fault already at the read.
  EXPECT_TRUE(FailsWithFilesCappedAt20Bytes([&] { ReadOwnRecord(dir.File("YULDEN.DTE"), 40, 4); }))
      << "the read did not fail";
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE").size(), 12u);
}

TEST_F(OwnFileTest, WriteAtFillsTheGapWithZeros) {
  WriteAt(dir.File("YULDEN.DTE"), 6, "ab");
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string("\0\0\0\0\0\0ab", 8));
  WriteAt(dir.File("yulden.dte"), 1, "c");
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string("\0c\0\0\0\0ab", 8));
  EXPECT_EQ(dir.FileNames(), (Names{"YULDEN.DTE"}));
}

}  // namespace
}  // namespace yulden
