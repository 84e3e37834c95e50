/*
 * Runs reads, appends, replacements and in-place writes against real directory entries and checks
 * which of them are opened, followed, refused or created. The first three tests lay out FIFOs,
 * links and directories, then reach them through the file functions, often in another letter case
 * than on disk. The last works on paths that cannot be opened as files at all. Since failures
 * arrive as std::runtime_error, the tests also hold the message to its content: the file's name as
 * it stands on disk, and the reason.
 */
#include "platform/file_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/append_target.h"
#include "platform/case_blind_lookup.h"
#include "platform/exclusive_create.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "platform/own_file.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

using Names = std::set<std::string>;

::testing::AssertionResult Mentions(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << '"' << text << "\" does not mention \"" << part << '"';
}

class FileOpenTest : public ::testing::Test {
 protected:
  LordDir dir;
};

TEST_F(FileOpenTest, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(mkfifo((dir.File("PLAYER.DAT")).c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/null", (dir.File("LogNow.TXT")).c_str()), 0);
  ASSERT_EQ(mkdir((dir.File("MAIL1.DAT")).c_str(), 0700), 0);
  const std::function<void(const std::string&)> operations[] = {
      [](const std::string& p) { ReadWholeFile(p); },
      [](const std::string& p) { ReadFilePart(p, 0, 4); },
      [](const std::string& p) { AppendToFile(p, "x"); },
      [](const std::string& p) { OwnFile(p).ReadPart(0, 4); },
      [](const std::string& p) { WriteAt(p, 0, "x"); },
  };
  // The names differ in case from the entries made above, so a refusal proves that the lookup
  // found the entry; a missed lookup would fail with another reason.
  for (const char* name : {"Player.Dat", "LOGNOW.TXT", "Mail1.Dat"}) {
    for (const auto& operation : operations) {
      // A FIFO nobody writes to would block an open for reading for ever.
      try {
        operation(dir.File(name));
        ADD_FAILURE() << name << " was opened";
      } catch (const std::runtime_error& e) {
        EXPECT_TRUE(Mentions(e.what(), LocatePath(dir.File(name))));
        const bool link = std::string(name) == "LOGNOW.TXT";
        // Operations that follow links reach /dev/null and find a device, while those that refuse
        // links stop at the link itself, so either reason will do for this name.
        EXPECT_TRUE(Mentions(e.what(), "not a regular file") ||
                    (link && Mentions(e.what(), "it is a symbolic link")))
            << e.what();
      }
    }
  }
  // No operation may have created a second spelling beside an entry, removed one or left a
  // temporary file.
  EXPECT_EQ(dir.FileNames(), (Names{"LogNow.TXT", "MAIL1.DAT", "PLAYER.DAT"}));
}

TEST_F(FileOpenTest, LordsFilesMayBeLinksTheProgramsOwnNever) {
  ASSERT_EQ(mkdir((dir.File("data")).c_str(), 0700), 0);
  dir.WriteFile("data/news", "old\r\n");
  dir.WriteFile("data/stamps", "1234");
  ASSERT_EQ(symlink("data/news", (dir.File("LogNow.TXT")).c_str()), 0);
  ASSERT_EQ(symlink("data/stamps", (dir.File("YULDEN.DTE")).c_str()), 0);
  AppendToFile(dir.File("LogNow.TXT"), "new\r\n");
  EXPECT_EQ(dir.ReadFile("data/news"), "old\r\nnew\r\n");
  EXPECT_EQ(ReadWholeFile(dir.File("lognow.txt")), "old\r\nnew\r\n");
  // Offset 3 skips "old", and the five bytes from there are CR, LF and "new", so the offset counts
  // in the linked file's bytes.
  EXPECT_EQ(ReadFilePart(dir.File("LogNow.TXT"), 3, 5), "\r\nnew");
  for (const auto& operation :
       {std::function<void()>([&] { OwnFile(dir.File("YULDEN.DTE")).ReadPart(0, 4); }),
        std::function<void()>([&] { WriteAt(dir.File("yulden.dte"), 0, "9999"); })}) {
    try {
      operation();
      ADD_FAILURE() << "went through the link";
    } catch (const std::runtime_error& e) {
      // The second operation asks for yulden.dte, yet the message must carry the spelling on disk.
      EXPECT_TRUE(Mentions(e.what(), dir.File("YULDEN.DTE: it is a symbolic link")));
    }
  }
  EXPECT_EQ(dir.ReadFile("data/stamps"), "1234");
}

// An append creates a missing file, so without the refusal a dangling link would let it make a
// file wherever the link points.
TEST_F(FileOpenTest, NoFileIsCreatedThroughALinkToAMissingFile) {
  ASSERT_EQ(mkdir((dir.File("data")).c_str(), 0700), 0);
  ASSERT_EQ(symlink("data/gone", (dir.File("MAIL1.DAT")).c_str()), 0);
  try {
    AppendToFile(dir.File("Mail1.DAT"), "`G5\r\n");
    ADD_FAILURE() << "created through the link";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(Mentions(e.what(), dir.File("MAIL1.DAT: a symbolic link to a missing file")))
        << e.what();
  }
  EXPECT_FALSE(dir.Exists("data/gone"));
  // Once its target is there, the link is followed as LORD's files may be.
  dir.WriteFile("data/gone", "old\r\n");
  AppendToFile(dir.File("Mail1.DAT"), "`G5\r\n");
  EXPECT_EQ(dir.ReadFile("data/gone"), "old\r\n`G5\r\n");
}

TEST_F(FileOpenTest, FailuresNameTheFileAndTheReason) {
  std::string missing = dir.Dir() + "NoSuchDir/LogNow.TXT";
  // Turns a failure into its text; an operation that throws nothing yields "no error", which then
  // fails the Mentions check instead of passing unnoticed.
  auto message = [](auto&& op) {
    try {
      op();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_TRUE(Mentions(message([&] { ReadWholeFile(missing); }), missing));
  EXPECT_TRUE(Mentions(message([&] { ReadWholeFile(missing); }), "No such file or directory"));
  EXPECT_TRUE(Mentions(message([&] { AppendToFile(missing, "x"); }), missing));
  // The replacement opens its private temporary name first, so the check asks for the directory
  // alone and not for the target's full path.
  EXPECT_TRUE(Mentions(message([&] { ReplaceFile(missing, "x"); }), "NoSuchDir"));
  EXPECT_TRUE(Mentions(message([&] { WriteAt(missing, 0, "x"); }), missing));
  EXPECT_TRUE(Mentions(message([&] { CreateExclusive(missing, "x"); }), "NoSuchDir"));
  EXPECT_TRUE(Mentions(message([&] { AppendToFile(dir.Dir(), "x"); }), dir.Dir()));
}

}  // namespace
}  // namespace yulden
