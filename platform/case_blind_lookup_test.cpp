/*
 * Runs the lookup, the one-read look and the removal against real files, and compares whole paths,
 * so a test sees both which spelling was chosen and that the directory part stayed as given.
 * Several tests put spellings of one name side by side, which needs a file system that tells
 * letter case apart. The look is checked against the lookup's own answers, so the two cannot drift
 * apart in which spelling they prefer.
 */
#include "platform/case_blind_lookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

using Names = std::set<std::string>;

class CaseBlindLookupTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test shares this member with
  // another.
  LordDir dir;
};

TEST_F(CaseBlindLookupTest, LocatePathMatchesTheLastPartWithoutRegardToCase) {
  dir.WriteFile("PLAYER.DAT", "x");
  EXPECT_EQ(LocatePath(dir.File("Player.Dat")), dir.File("PLAYER.DAT"));
  EXPECT_EQ(LocatePath(dir.File("player.dat")), dir.File("PLAYER.DAT"));
  // No match: the name as the program writes it.
  EXPECT_EQ(LocatePath(dir.File("LogNow.TXT")), dir.File("LogNow.TXT"));
  // One letter short of the file that exists: the whole last part must match, not just its
  // beginning.
  EXPECT_EQ(LocatePath(dir.File("PLAYER.DA")), dir.File("PLAYER.DA"));
  // The directory part is taken as it is written.
  EXPECT_EQ(LocatePath(dir.Dir() + "NoSuchDir/Player.Dat"), dir.Dir() + "NoSuchDir/Player.Dat");
}

TEST_F(CaseBlindLookupTest, LocatePathPrefersTheExactSpelling) {
  dir.WriteFile("mail5.dat", "a");
  dir.WriteFile("Mail5.DAT", "b");
  dir.WriteFile("MAIL5.DAT", "c");
  EXPECT_EQ(LocatePath(dir.File("Mail5.DAT")), dir.File("Mail5.DAT"));
  EXPECT_EQ(LocatePath(dir.File("MAIL5.DAT")), dir.File("MAIL5.DAT"));
  // No file is spelt this way, so a case-blind match has to answer. Each of the three is accepted
  // here; the order among them is left to the table in the next test.
  std::string any = LocatePath(dir.File("MaIl5.dAt"));
  EXPECT_TRUE(any == dir.File("mail5.dat") || any == dir.File("Mail5.DAT") ||
              any == dir.File("MAIL5.DAT"))
      << any;
}

TEST_F(CaseBlindLookupTest, LocatePathGivesTheSameFileForEverySpelling) {
  struct Case {
    Names present;
    std::string asked;
    std::string found;  // "" for the name as asked
  };
  // The row that asks for PLAYER.Dat shows the order: neither that spelling nor PLAYER.DAT is
  // there, so player.dat wins over Player.dAT, which matches only without regard to case.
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
    // A directory for each row, so that files of the rows before cannot match.
    LordDir here;
    for (const std::string& name : c.present) here.WriteFile(name, "x");
    EXPECT_EQ(LocatePath(here.File(c.asked)), here.File(c.found.empty() ? c.asked : c.found))
        << c.asked << " among " << ::testing::PrintToString(c.present);
  }
  // A symbolic link (even a dangling one) and a directory are names too.
  ASSERT_EQ(symlink("nowhere", (dir.File("LOGNOW.TXT")).c_str()), 0);
  ASSERT_EQ(mkdir((dir.File("mail1.dat")).c_str(), 0700), 0);
  // The link's target does not exist, so a lookup that followed links would miss it and give back
  // LogNow.TXT as asked.
  EXPECT_EQ(LocatePath(dir.File("LogNow.TXT")), dir.File("LOGNOW.TXT"));
  EXPECT_EQ(LocatePath(dir.File("MAIL1.DAT")), dir.File("mail1.dat"));
}

TEST_F(CaseBlindLookupTest, LocatePathWorksInTheCurrentDirectory) {
  // The current directory belongs to the whole process, so the old one is kept and set again at
  // the end. Given a null buffer, getcwd allocates the string, hence the free.
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.Dir().c_str()), 0);
  dir.WriteFile("MAIL0.DAT", "x");
  // A name without a directory part must come back without one: MAIL0.DAT, not ./MAIL0.DAT.
  EXPECT_EQ(LocatePath("Mail0.DAT"), "MAIL0.DAT");
  EXPECT_EQ(LocatePath("Mail1.DAT"), "Mail1.DAT");
  ASSERT_EQ(chdir(old), 0);
  free(old);
}

TEST_F(CaseBlindLookupTest, OneLookFindsEachNameInTheSpellingTheLookupPrefers) {
  dir.WriteFile("mail1.dat", "a");
  dir.WriteFile("MAIL1.DAT", "b");   // upper case before lower case
  dir.WriteFile("Mail2.dat", "c");   // only another spelling
  dir.WriteFile("LogNow.TXT", "d");  // the exact one
  dir.WriteFile("LOGNOW.TXT", "e");
  // Built after the files are written, since it answers from the directory as it stood when it was
  // read.
  const DirectoryLook look(dir.Dir(), {"Mail1.DAT", "MAIL2.DAT", "LogNow.TXT", "MAIL3.DAT"});
  for (const std::string name : {"Mail1.DAT", "MAIL2.DAT", "LogNow.TXT"}) {
    ASSERT_TRUE(look.Covers(dir.File(name))) << name;
    // A name that was not found becomes "none", which equals no path here, so a miss fails with a
    // readable message.
    EXPECT_EQ(look.Spelling(dir.File(name)).value_or("none"), LocatePath(dir.File(name))) << name;
  }
  // Agreement alone would let both be wrong in the same way, so two of the spellings are pinned.
  EXPECT_EQ(LocatePath(dir.File("Mail1.DAT")), dir.File("MAIL1.DAT"));
  EXPECT_EQ(LocatePath(dir.File("MAIL2.DAT")), dir.File("Mail2.dat"));
  // Covers tells that a name was looked for, not that it exists, and it too ignores case: the look
  // was given MAIL3.DAT.
  EXPECT_TRUE(look.Covers(dir.File("mail3.dat")));
  EXPECT_FALSE(look.Spelling(dir.File("MAIL3.DAT")));
  // A name it did not look for, or one of another directory, is none of its
  // business.
  EXPECT_FALSE(look.Covers(dir.File("MAIL4.DAT")));
  EXPECT_FALSE(look.Covers(dir.File("sub/MAIL1.DAT")));
}

TEST_F(CaseBlindLookupTest, RemoveFindsAnySpelling) {
  dir.WriteFile("PLAYER.DAX", "K\r\n");
  EXPECT_TRUE(RemoveFile(dir.File("Player.DaX")));
  // With no spelling left, the answer is false and not an exception.
  EXPECT_FALSE(RemoveFile(dir.File("Player.DaX")));
  EXPECT_TRUE(dir.FileNames().empty());
  // The exact spelling goes first, as the lookup finds it.
  dir.WriteFile("MAIL1.DAX", "K\r\n");
  dir.WriteFile("Mail1.DAX", "K\r\n");
  EXPECT_TRUE(RemoveFile(dir.File("Mail1.DAX")));
  // MAIL1.DAX matches the asked name too, but one call removes one file.
  EXPECT_EQ(dir.FileNames(), (Names{"MAIL1.DAX"}));
}

}  // namespace
}  // namespace yulden
