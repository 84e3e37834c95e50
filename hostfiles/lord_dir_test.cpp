/*
 * Checks the file layer that LORD's files and the program's own rest on: finding a name in any
 * case, reading, appending, replacing, creating and removing. A typical test plants files through
 * a LordDir under one spelling, calls the layer with another, and then compares the names and
 * bytes left on disk. Faults are expected as std::runtime_error, often with a look at the message.
 * Whatever would change the whole process, such as a file-size limit or another account, runs in a
 * forked child that reports by its exit status.
 */
#include "hostfiles/lord_dir.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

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

::testing::AssertionResult Mentions(const std::string& text, const std::string& part) {
  // An empty part is found in any text, so a caller must pass the words it expects. The failure
  // prints both strings, which a bare find would not.
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << '"' << text << "\" does not mention \"" << part << '"';
}

// Whether `operation` fails with std::runtime_error in a child whose files
// may not grow past 20 bytes, as on a full disk.
bool FailsWithFilesCappedAt20Bytes(const std::function<void()>& operation) {
  // The cap is set in a child because it holds for a whole process, and a lowered hard limit
  // cannot be raised again without privilege.
  pid_t child = fork();
  // A failed fork counts as "did not fail", so the calling test goes red instead of passing
  // without having run the operation.
  if (child < 0) return false;
  if (child == 0) {
    // By default SIGXFSZ kills the process. Ignored, it lets the write fail with an error code,
    // which the file layer can turn into an exception.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{20, 20};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      operation();
    } catch (const std::runtime_error&) {
      // _exit skips destructors and exit handlers, so the child neither tears down the parent's
      // test directory nor flushes output buffers it inherited.
      _exit(0);
    }
    _exit(1);
  }
  int status = 0;
  // A child ended by a signal has no exit status of its own, so WIFEXITED is asked first and a
  // crash does not pass for the expected fault.
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class LordDirFiles : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture anew for each test, so no test sees the files of another.
  LordDir dir;
};

TEST_F(LordDirFiles, LocatePathMatchesTheLastPartWithoutRegardToCase) {
  dir.WriteFile("PLAYER.DAT", "x");
  EXPECT_EQ(LocatePath(dir.File("Player.Dat")), dir.File("PLAYER.DAT"));
  EXPECT_EQ(LocatePath(dir.File("player.dat")), dir.File("PLAYER.DAT"));
  // No match: the name as the program writes it.
  EXPECT_EQ(LocatePath(dir.File("LogNow.TXT")), dir.File("LogNow.TXT"));
  // The name without its last letter is no match: case is ignored, but the whole name must agree.
  EXPECT_EQ(LocatePath(dir.File("PLAYER.DA")), dir.File("PLAYER.DA"));
  // The directory part is taken as it is written.
  EXPECT_EQ(LocatePath(dir.Dir() + "NoSuchDir/Player.Dat"), dir.Dir() + "NoSuchDir/Player.Dat");
}

TEST_F(LordDirFiles, LocatePathPrefersTheExactSpelling) {
  // Three spellings side by side need a file system that tells case apart.
  dir.WriteFile("mail5.dat", "a");
  dir.WriteFile("Mail5.DAT", "b");
  dir.WriteFile("MAIL5.DAT", "c");
  EXPECT_EQ(LocatePath(dir.File("Mail5.DAT")), dir.File("Mail5.DAT"));
  EXPECT_EQ(LocatePath(dir.File("MAIL5.DAT")), dir.File("MAIL5.DAT"));
  std::string any = LocatePath(dir.File("MaIl5.dAt"));
  // No file has the asked spelling, so this test asks only for one that is really there. The order
  // of preference is pinned in the table of the next test.
  EXPECT_TRUE(any == dir.File("mail5.dat") || any == dir.File("Mail5.DAT") ||
              any == dir.File("MAIL5.DAT"))
      << any;
}

TEST_F(LordDirFiles, LocatePathGivesTheSameFileForEverySpelling) {
  struct Case {
    // A set, so the order in which a row lists its names has no bearing on the result.
    Names present;
    std::string asked;
    std::string found;  // "" for the name as asked
  };
  const Case cases[] = {
      {{"PLAYER.DAT"}, "Player.Dat", "PLAYER.DAT"},
      {{"player.dat"}, "Player.Dat", "player.dat"},
      {{"Player.Dat"}, "PLAYER.DAT", "Player.Dat"},
      {{"pLAYER.dAT"}, "player.dat", "pLAYER.dAT"},
      {{"3RDPARTY.DAT"}, "3rdparty.dat", "3RDPARTY.DAT"},
      {{"PLAYER.DAX"}, "Player.DaX", "PLAYER.DAX"},
      {{"Player.Dat", "PLAYER.DAT", "player.dat"}, "Player.Dat", "Player.Dat"},
      {{"Player.Dat", "PLAYER.DAT", "player.dat"}, "player.dat", "player.dat"},
      // Several other spellings: upper case, then lower case, then any.
      {{"PLAYER.DAT", "player.dat"}, "Player.Dat", "PLAYER.DAT"},
      {{"player.dat", "Player.dAT"}, "PLAYER.Dat", "player.dat"},
      {{"PLAYER.DA", "PLAYER.DATX", "PLAYERDAT"}, "Player.Dat", ""},
      {{}, "Player.Dat", ""},
  };
  for (const Case& c : cases) {
    // Each row gets a directory of its own, since a name left by an earlier row could answer for a
    // later one.
    LordDir here;
    for (const std::string& name : c.present) here.WriteFile(name, "x");
    // Example: "PLAYER.Dat" asked among player.dat and Player.dAT has no exact match and no
    // PLAYER.DAT, so the all-lower-case player.dat wins over the mixed one.
    EXPECT_EQ(LocatePath(here.File(c.asked)), here.File(c.found.empty() ? c.asked : c.found))
        << c.asked << " among " << ::testing::PrintToString(c.present);
  }
  // A symbolic link (even a dangling one) and a directory are names too.
  ASSERT_EQ(symlink("nowhere", (dir.File("LOGNOW.TXT")).c_str()), 0);
  ASSERT_EQ(mkdir((dir.File("mail1.dat")).c_str(), 0700), 0);
  EXPECT_EQ(LocatePath(dir.File("LogNow.TXT")), dir.File("LOGNOW.TXT"));
  EXPECT_EQ(LocatePath(dir.File("MAIL1.DAT")), dir.File("mail1.dat"));
}

TEST_F(LordDirFiles, LocatePathWorksInTheCurrentDirectory) {
  // With a null buffer getcwd allocates the result itself, hence the free at the end.
  char* old = getcwd(nullptr, 0);
  // The working directory belongs to the whole process, so it is put back below before other tests
  // run.
  ASSERT_EQ(chdir(dir.Dir().c_str()), 0);
  dir.WriteFile("MAIL0.DAT", "x");
  // A bare name comes back bare, without a "./" put before it.
  EXPECT_EQ(LocatePath("Mail0.DAT"), "MAIL0.DAT");
  EXPECT_EQ(LocatePath("Mail1.DAT"), "Mail1.DAT");
  ASSERT_EQ(chdir(old), 0);
  free(old);
}

TEST_F(LordDirFiles, ReadAndSizeFindAnyCase) {
  EXPECT_EQ(FileSize(dir.File("Player.Dat")), std::nullopt);
  // The length is given because a plain literal would end at the zero byte and leave only "ab".
  dir.WriteFile("PLAYER.DAT", std::string("ab\0c", 4));
  EXPECT_EQ(FileSize(dir.File("Player.Dat")), 4);
  EXPECT_EQ(ReadWholeFile(dir.File("player.dat")), std::string("ab\0c", 4));
}

TEST_F(LordDirFiles, ReadFilePartReadsOnlyWhatIsAsked) {
  // A missing file gives nullopt, while a range past the end of an existing one gives an empty
  // string, as the offset 10 below shows. A caller can tell the two apart.
  EXPECT_EQ(ReadFilePart(dir.File("Player.Dat"), 0, 10), std::nullopt);
  EXPECT_TRUE(dir.FileNames().empty());
  dir.WriteFile("PLAYER.DAT", "abcdef");
  EXPECT_EQ(ReadFilePart(dir.File("Player.Dat"), 0, 3), "abc");
  // Six bytes from offset 4 leave two, so a count of 10 is cut to "ef" without a fault.
  EXPECT_EQ(ReadFilePart(dir.File("Player.Dat"), 4, 10), "ef");
  EXPECT_EQ(ReadFilePart(dir.File("Player.Dat"), 10, 4), "");
  // A negative offset is a fault and is not clamped to 0.
  EXPECT_THROW(ReadFilePart(dir.File("Player.Dat"), -1, 4), std::runtime_error);
}

TEST_F(LordDirFiles, TheProgramsOwnFileIsOpenedForWritingEvenToBeRead) {
  // The file is not there yet: the read returns nothing but leaves it created and empty, where
  // ReadFilePart would have created nothing.
  EXPECT_EQ(ReadOwnPart(dir.File("YULDEN.DTE"), 8, 4), "");
  EXPECT_EQ(dir.FileNames(), (Names{"YULDEN.DTE"}));
  dir.WriteFile("YULDEN.DTE", "0123456789");
  EXPECT_EQ(ReadOwnPart(dir.File("yulden.dte"), 8, 4), "89");

  // As an account that may not write the file (nobody, when the tests run
  // as root), already the read is a fault.
  ASSERT_EQ(chmod(dir.Dir().c_str(), 0777), 0);
  // Mode 0444 does not stop root from writing, which is why the child below gives up root first.
  ASSERT_EQ(chmod((dir.File("YULDEN.DTE")).c_str(), 0444), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is changed, the process may no longer change its group.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    // The plain read has to succeed here, which shows that the fault below comes from asking for
    // write access and not from the path. The exit statuses tell the steps apart: 2 for the
    // account, 3 for this read, 4 for a wrong message, 1 for no fault.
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

TEST_F(LordDirFiles, TheOwnFileHeldOpenReadsAndWritesOneRecordInPlace) {
  dir.WriteFile("yulden.dte", "0123456789");
  {
    OwnFile file(dir.File("YULDEN.DTE"));
    EXPECT_EQ(file.ReadPart(8, 4), "89");
    // Ten bytes are there, so a write at 12 zeroes offsets 10 and 11 and makes the file 14 long.
    file.WriteAt(12, "ab");  // past the end: the gap is zeros
    // Eight bytes are asked from offset 8 and the six up to the new end come back, so the same
    // open file sees its own write.
    EXPECT_EQ(file.ReadPart(8, 8), std::string("89\0\0ab", 6));
    file.Close();
  }
  EXPECT_EQ(dir.FileNames(), (Names{"yulden.dte"}));
  EXPECT_EQ(dir.ReadFile("yulden.dte"), std::string("0123456789\0\0ab", 14));

  // Missing, it is created at its first use; a link is never opened.
  OwnFile created(dir.File("NEW.DTE"));
  // Even a read counts as the first use and creates the file.
  EXPECT_EQ(created.ReadPart(0, 4), "");
  EXPECT_TRUE(dir.Exists("NEW.DTE"));
  ASSERT_EQ(symlink(dir.File("NEW.DTE").c_str(), dir.File("LINK.DTE").c_str()), 0);
  // Constructing it on a link raises nothing; the fault comes with the first use, so only the
  // write stands inside EXPECT_THROW.
  OwnFile linked(dir.File("LINK.DTE"));
  EXPECT_THROW(linked.WriteAt(0, "x"), std::runtime_error);
  EXPECT_EQ(dir.ReadFile("NEW.DTE"), "");
}

TEST_F(LordDirFiles, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(mkfifo((dir.File("PLAYER.DAT")).c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/null", (dir.File("LogNow.TXT")).c_str()), 0);
  ASSERT_EQ(mkdir((dir.File("MAIL1.DAT")).c_str(), 0700), 0);
  // One signature for all five, so that each operation meets each kind of file below.
  const std::function<void(const std::string&)> operations[] = {
      [](const std::string& p) { ReadWholeFile(p); },
      [](const std::string& p) { ReadFilePart(p, 0, 4); },
      [](const std::string& p) { AppendToFile(p, "x"); },
      [](const std::string& p) { ReadOwnPart(p, 0, 4); },
      [](const std::string& p) { WriteAt(p, 0, "x"); },
  };
  // The spellings differ from those made above, so the message must name the file that was found
  // and not the one asked for.
  for (const char* name : {"Player.Dat", "LOGNOW.TXT", "Mail1.Dat"}) {
    for (const auto& operation : operations) {
      // A FIFO nobody writes to would block an open for reading for ever.
      try {
        operation(dir.File(name));
        ADD_FAILURE() << name << " was opened";
      } catch (const std::runtime_error& e) {
        EXPECT_TRUE(Mentions(e.what(), LocatePath(dir.File(name))));
        // The link can be refused in two ways: an operation that follows it meets a device, which
        // is not a regular file, and one for the program's own file stops at the link itself.
        const bool link = std::string(name) == "LOGNOW.TXT";
        EXPECT_TRUE(Mentions(e.what(), "not a regular file") ||
                    (link && Mentions(e.what(), "it is a symbolic link")))
            << e.what();
      }
    }
  }
  // The refusals neither created a second spelling nor removed anything.
  EXPECT_EQ(dir.FileNames(), (Names{"LogNow.TXT", "MAIL1.DAT", "PLAYER.DAT"}));
}

TEST_F(LordDirFiles, LordsFilesMayBeLinksTheProgramsOwnNever) {
  ASSERT_EQ(mkdir((dir.File("data")).c_str(), 0700), 0);
  dir.WriteFile("data/news", "old\r\n");
  dir.WriteFile("data/stamps", "1234");
  // A relative target is resolved from the directory that holds the link, so this works whatever
  // the current directory is.
  ASSERT_EQ(symlink("data/news", (dir.File("LogNow.TXT")).c_str()), 0);
  ASSERT_EQ(symlink("data/stamps", (dir.File("YULDEN.DTE")).c_str()), 0);
  AppendToFile(dir.File("LogNow.TXT"), "new\r\n");
  EXPECT_EQ(dir.ReadFile("data/news"), "old\r\nnew\r\n");
  EXPECT_EQ(ReadWholeFile(dir.File("lognow.txt")), "old\r\nnew\r\n");
  // Offset 3 of "old\r\nnew\r\n" is the first CR, and five bytes from there end with "new".
  EXPECT_EQ(ReadFilePart(dir.File("LogNow.TXT"), 3, 5), "\r\nnew");
  for (const auto& operation :
       {std::function<void()>([&] { ReadOwnPart(dir.File("YULDEN.DTE"), 0, 4); }),
        std::function<void()>([&] { WriteAt(dir.File("yulden.dte"), 0, "9999"); })}) {
    try {
      operation();
      ADD_FAILURE() << "went through the link";
    } catch (const std::runtime_error& e) {
      // The write asked for yulden.dte, yet the message carries the name as it stands on disk.
      EXPECT_TRUE(Mentions(e.what(), dir.File("YULDEN.DTE: it is a symbolic link")));
    }
  }
  EXPECT_EQ(dir.ReadFile("data/stamps"), "1234");
}

TEST_F(LordDirFiles, NoFileIsCreatedThroughALinkToAMissingFile) {
  ASSERT_EQ(mkdir((dir.File("data")).c_str(), 0700), 0);
  // The link dangles: data exists, but gone does not.
  ASSERT_EQ(symlink("data/gone", (dir.File("MAIL1.DAT")).c_str()), 0);
  try {
    AppendToFile(dir.File("Mail1.DAT"), "`G5\r\n");
    ADD_FAILURE() << "created through the link";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(Mentions(e.what(), dir.File("MAIL1.DAT: a symbolic link to a missing file")))
        << e.what();
  }
  // An ordinary creating open follows a dangling link and makes its target, so the absence of
  // data/gone is checked as well as the fault.
  EXPECT_FALSE(dir.Exists("data/gone"));
  // Once its target is there, the link is followed as LORD's files may be.
  dir.WriteFile("data/gone", "old\r\n");
  AppendToFile(dir.File("Mail1.DAT"), "`G5\r\n");
  EXPECT_EQ(dir.ReadFile("data/gone"), "old\r\n`G5\r\n");
}

TEST_F(LordDirFiles, TheOwnRecordIsWrittenBackSoItsRoomIsTaken) {
  // On a missing file the record at 4 brings nothing back, but the file grows to 8 zero bytes:
  // four of gap and four of record.
  EXPECT_EQ(ReadOwnRecord(dir.File("YULDEN.DTE"), 4, 4), "");
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string(8, '\0'));
  dir.WriteFile("YULDEN.DTE", "0123456789");
  EXPECT_EQ(ReadOwnRecord(dir.File("yulden.dte"), 8, 4), "89");
  // Only two of the record's four bytes were there. They are returned, but on disk the whole
  // record becomes zeros, so the returned string is then the only copy of "89".
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string("01234567\0\0\0\0", 12));
  // A record that is there in full is returned and stays as it was.
  EXPECT_EQ(ReadOwnRecord(dir.File("YULDEN.DTE"), 0, 4), "0123");
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string("01234567\0\0\0\0", 12));

  // A record that cannot be given its room (a full disk: here a file-size
  // limit) is a fault already at the read.
  EXPECT_TRUE(FailsWithFilesCappedAt20Bytes([&] { ReadOwnRecord(dir.File("YULDEN.DTE"), 40, 4); }))
      << "the read did not fail";
  // The record at 40 lies beyond the 20-byte cap, and the failed attempt leaves the file at its 12
  // bytes.
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE").size(), 12u);
}

TEST_F(LordDirFiles, AppendGoesToTheExistingSpellingOrCreatesTheWrittenOne) {
  // No spelling exists yet, so this call settles the one that the later append as LOGNOW.txt must
  // find.
  AppendToFile(dir.File("LogNow.TXT"), "one\r\n");
  dir.WriteFile("MAIL5.DAT", "old\r\n");
  AppendToFile(dir.File("Mail5.DAT"), "new\r\n");
  AppendToFile(dir.File("LOGNOW.txt"), "two\r\n");
  EXPECT_EQ(dir.FileNames(), (Names{"LogNow.TXT", "MAIL5.DAT"}));
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "one\r\ntwo\r\n");
  EXPECT_EQ(dir.ReadFile("MAIL5.DAT"), "old\r\nnew\r\n");
}

TEST_F(LordDirFiles, AnAppendThatStopsHalfwayIsTakenBack) {
  dir.WriteFile("LogNow.TXT", "old entry\r\n");
  // A child whose files may not grow past 20 bytes fails like a full disk.
  EXPECT_TRUE(FailsWithFilesCappedAt20Bytes([&] {
    // The old entry takes 11 bytes, so 9 of these 100 fit under the cap before the write fails.
    AppendToFile(dir.File("LogNow.TXT"), std::string(100, 'x'));
  })) << "the append did not fail";
  // The part that fitted has to be cut off again, or the next entry would follow a broken line.
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "old entry\r\n");
}

TEST_F(LordDirFiles, ReplaceKeepsTheSpellingAndModeAndLeavesNoTemporaryFile) {
  // The old text is longer than the new, so a rewrite that did not shorten the file would show a
  // leftover tail.
  dir.WriteFile("3RDPARTY.DAT", "old contents that are longer\r\n");
  // A mode unlike the usual one for a new file, so that keeping it cannot happen by chance.
  ASSERT_EQ(chmod((dir.File("3RDPARTY.DAT")).c_str(), 0640), 0);
  ReplaceFile(dir.File("3rdparty.dat"), "new\r\n");
  EXPECT_EQ(dir.FileNames(), (Names{"3RDPARTY.DAT"}));
  EXPECT_EQ(dir.ReadFile("3RDPARTY.DAT"), "new\r\n");
  struct stat st;
  ASSERT_EQ(stat((dir.File("3RDPARTY.DAT")).c_str(), &st), 0);
  // st_mode also holds the file type, so only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // With nothing to replace, the file is made under the name as written.
  ReplaceFile(dir.File("New.Dat"), "x");
  EXPECT_EQ(dir.FileNames(), (Names{"3RDPARTY.DAT", "New.Dat"}));
}

TEST_F(LordDirFiles, ReplaceNeverWritesThroughASymbolicLink) {
  dir.WriteFile("elsewhere", "keep");
  ASSERT_EQ(symlink((dir.File("elsewhere")).c_str(), (dir.File("3rdparty.dat")).c_str()), 0);
  // The link itself gives way to a regular file, and its target keeps its bytes.
  ReplaceFile(dir.File("3rdparty.dat"), "new");
  EXPECT_EQ(dir.ReadFile("elsewhere"), "keep");
  EXPECT_EQ(dir.ReadFile("3rdparty.dat"), "new");
}

TEST_F(LordDirFiles, WriteAtFillsTheGapWithZeros) {
  // The file is missing, so offsets 0 to 5 become zeros and the length is 8.
  WriteAt(dir.File("YULDEN.DTE"), 6, "ab");
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string("\0\0\0\0\0\0ab", 8));
  // One byte changes in the middle and the length stays 8: a write in place does not cut off what
  // follows it.
  WriteAt(dir.File("yulden.dte"), 1, "c");
  EXPECT_EQ(dir.ReadFile("YULDEN.DTE"), std::string("\0c\0\0\0\0ab", 8));
  EXPECT_EQ(dir.FileNames(), (Names{"YULDEN.DTE"}));
}

TEST_F(LordDirFiles, CreateExclusiveOnlyWhenNoSpellingExists) {
  EXPECT_TRUE(CreateExclusive(dir.File("Player.DaX"), "K\r\n"));
  EXPECT_EQ(dir.ReadFile("Player.DaX"), "K\r\n");
  EXPECT_FALSE(CreateExclusive(dir.File("Player.DaX"), "K\r\n"));
  dir.WriteFile("LOGNOW.TXX", "K\r\n");
  // On a file system that tells case apart, an exclusive open would accept this name beside
  // LOGNOW.TXX, so the refusal needs the lookup without regard to case.
  EXPECT_FALSE(CreateExclusive(dir.File("LogNow.TXX"), "K\r\n"));
  EXPECT_EQ(dir.FileNames(), (Names{"LOGNOW.TXX", "Player.DaX"}));
}

TEST_F(LordDirFiles, CreateExclusiveNeverFollowsASymbolicLink) {
  ASSERT_EQ(symlink((dir.File("target")).c_str(), (dir.File("MAIL5.DAX")).c_str()), 0);
  // A dangling link already occupies the name, so the answer is false rather than a file made at
  // the link's target.
  EXPECT_FALSE(CreateExclusive(dir.File("MAIL5.DAX"), "K\r\n"));
  EXPECT_FALSE(dir.Exists("target"));
}

TEST_F(LordDirFiles, OneLookFindsEachNameInTheSpellingTheLookupPrefers) {
  dir.WriteFile("mail1.dat", "a");
  dir.WriteFile("MAIL1.DAT", "b");   // upper case before lower case
  dir.WriteFile("Mail2.dat", "c");   // only another spelling
  dir.WriteFile("LogNow.TXT", "d");  // the exact one
  dir.WriteFile("LOGNOW.TXT", "e");
  // The look is made after all files are in place, because it answers from what it found at this
  // moment.
  const DirectoryLook look(dir.Dir(), {"Mail1.DAT", "MAIL2.DAT", "LogNow.TXT", "MAIL3.DAT"});
  for (const std::string name : {"Mail1.DAT", "MAIL2.DAT", "LogNow.TXT"}) {
    ASSERT_TRUE(look.Covers(dir.File(name))) << name;
    // value_or turns a missing spelling into a text that equals no path, so it fails with
    // something readable.
    EXPECT_EQ(look.Spelling(dir.File(name)).value_or("none"), LocatePath(dir.File(name))) << name;
  }
  // Fixed answers as well, since the loop above would also pass if the look and the lookup shared
  // a mistake.
  EXPECT_EQ(LocatePath(dir.File("Mail1.DAT")), dir.File("MAIL1.DAT"));
  EXPECT_EQ(LocatePath(dir.File("MAIL2.DAT")), dir.File("Mail2.dat"));
  // Covers tells that the name was looked for, in any case; Spelling tells whether it was there. A
  // covered name without a spelling is known to be missing.
  EXPECT_TRUE(look.Covers(dir.File("mail3.dat")));
  EXPECT_FALSE(look.Spelling(dir.File("MAIL3.DAT")));
  // A name it did not look for, or one of another directory, is none of its
  // business.
  EXPECT_FALSE(look.Covers(dir.File("MAIL4.DAT")));
  EXPECT_FALSE(look.Covers(dir.File("sub/MAIL1.DAT")));
}

TEST_F(LordDirFiles, AFileLookedUpThroughALookIsOpenedWithoutReadingTheDirectoryAgain) {
  dir.WriteFile("MAIL1.DAT", "old\r\n");
  DirectoryLook look(dir.Dir(), {"Mail1.DAT", "Mail2.DAT"});
  // Made after the look by another spelling: the look says it was missing,
  // so the append makes the program's own name (the caller holds the lock,
  // so nobody else makes one).
  dir.WriteFile("mail2.dat", "");
  {
    // The target is given the look, so it takes the name's spelling from there.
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
  // Two spellings of one name now stand side by side, which shows that Make relied on the look.
  // This is why a look may only be trusted while other writers are kept out.
  EXPECT_EQ(dir.FileNames(), (Names{"MAIL1.DAT", "Mail2.DAT", "mail2.dat"}));
  // Forgotten, the name is looked up afresh.
  look.Forget(dir.File("mail2.DAT"));
  // The name was forgotten under yet another spelling, so forgetting ignores case too.
  EXPECT_FALSE(look.Covers(dir.File("Mail2.DAT")));
  // No longer covered, MAIL2.dat goes through the ordinary lookup: neither it nor MAIL2.DAT
  // exists, so mail2.dat is found.
  EXPECT_EQ(AppendTarget(dir.File("MAIL2.dat"), &look).Path(), LocatePath(dir.File("MAIL2.dat")));
  look.SyncDirectory();
  DirectoryLook(dir.Dir(), {}).SyncDirectory();  // nothing read: the directory opened to be synced
}

TEST_F(LordDirFiles, AnUnnamedFileAppearsWholeWhenLinkedAndNeverOverAnother) {
  {
    UnnamedFile file(dir.File("MAIL1.DAX"), "K\r\n");
    ASSERT_TRUE(file.Made());
    EXPECT_TRUE(dir.FileNames().empty());  // nothing there before the link
    // Taken before the link and compared after it, the mark shows that the name leads to this very
    // file and not to a copy.
    const FileMark mark = file.Mark();
    EXPECT_EQ(file.Link(), std::optional<bool>(true));
    EXPECT_EQ(MarkOf(dir.File("MAIL1.DAX")), std::optional<FileMark>(mark));
  }
  EXPECT_EQ(dir.ReadFile("MAIL1.DAX"), "K\r\n");
  {
    UnnamedFile late(dir.File("MAIL1.DAX"), "late\r\n");
    // False means that the name was already taken, and the file there keeps its bytes.
    EXPECT_EQ(late.Link(), std::optional<bool>(false));
    UnnamedFile never(dir.File("MAIL2.DAX"), "K\r\n");  // dropped unlinked: nothing left
  }
  EXPECT_EQ(dir.ReadFile("MAIL1.DAX"), "K\r\n");
  EXPECT_EQ(dir.FileNames(), (Names{"MAIL1.DAX"}));
}

TEST_F(LordDirFiles, RemoveFindsAnySpelling) {
  dir.WriteFile("PLAYER.DAX", "K\r\n");
  EXPECT_TRUE(RemoveFile(dir.File("Player.DaX")));
  // The result tells whether a file was removed, so a missing one is no fault.
  EXPECT_FALSE(RemoveFile(dir.File("Player.DaX")));
  EXPECT_TRUE(dir.FileNames().empty());
  // The exact spelling goes first, as the lookup finds it.
  dir.WriteFile("MAIL1.DAX", "K\r\n");
  dir.WriteFile("Mail1.DAX", "K\r\n");
  EXPECT_TRUE(RemoveFile(dir.File("Mail1.DAX")));
  // Only one file goes per call; the other spelling stays.
  EXPECT_EQ(dir.FileNames(), (Names{"MAIL1.DAX"}));
}

TEST_F(LordDirFiles, FailuresNameTheFileAndTheReason) {
  // The directory is missing, so each operation has to fail whatever it does with the file.
  std::string missing = dir.Dir() + "NoSuchDir/LogNow.TXT";
  // Returns the fault's text, or "no error" when nothing was thrown, so that an absent fault shows
  // up as a readable mismatch in Mentions.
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
  // For the replace, and for the exclusive create below, only the directory must be named, so the
  // message is free to speak of something other than the file itself.
  EXPECT_TRUE(Mentions(message([&] { ReplaceFile(missing, "x"); }), "NoSuchDir"));
  EXPECT_TRUE(Mentions(message([&] { WriteAt(missing, 0, "x"); }), missing));
  EXPECT_TRUE(Mentions(message([&] { CreateExclusive(missing, "x"); }), "NoSuchDir"));
  EXPECT_TRUE(Mentions(message([&] { AppendToFile(dir.Dir(), "x"); }), dir.Dir()));
}

TEST(ExistsRemovingEmpty, NeedsOneByteAndDeletesAnEmptyFile) {
  LordDir dir;
  // Asking about a missing file does not create it.
  EXPECT_FALSE(ExistsRemovingEmpty(dir.File("INFO.1")));
  EXPECT_TRUE(dir.FileNames().empty());
  dir.WriteFile("INFO.1", "");
  // The same answer as for a missing file, but this time the question has a side effect: the file
  // is gone afterwards.
  EXPECT_FALSE(ExistsRemovingEmpty(dir.File("INFO.1")));
  EXPECT_FALSE(dir.Exists("INFO.1"));
  dir.WriteFile("INFO.1", "x");
  EXPECT_TRUE(ExistsRemovingEmpty(dir.File("info.1")));
  EXPECT_EQ(dir.ReadFile("INFO.1"), "x");
}

}  // namespace
}  // namespace yulden
