/*
 * Checks how a name is decoded from raw record bytes and how a file is cut into 236-byte records.
 * Record builds the bytes, which go straight to ParsePlayerRecord or through a file in a LordDir
 * to PlayerFile. PlayerFile takes its bytes in the constructor, so a test that needs content
 * writes the file before making the reader.
 */
#include "hostfiles/player_file.h"

#include <gtest/gtest.h>

#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

// One 236-byte record: the length byte, 20 name bytes, LORD's other data.
std::string Record(int length, const std::string& nameBytes) {
  // The filler is neither a space nor zero, so reading past the 20 name bytes would show up in the
  // name.
  std::string record(kPlayerRecordSize, '\xEE');
  record[0] = static_cast<char>(length);
  std::string name = nameBytes;
  // Padded or cut to exactly 20 bytes, so that the replace below keeps the record at 236 bytes.
  name.resize(20, ' ');
  record.replace(1, 20, name);
  return record;
}

// A length over 20 is held to the name field: 255 gives the 13 bytes of "`%Sir Galahad" and its 7
// padding spaces, since parsing does not trim.
TEST(ParsePlayerRecord, TakesTheCountedPartOfTheName) {
  const struct {
    int length;
    std::string bytes;
    std::string name;
  } cases[] = {
      {3, "Bob", "Bob"},
      {3, "Bobby", "Bob"},
      {0, "Bob", ""},
      {25, "Abcdefghijklmnopqrst", "Abcdefghijklmnopqrst"},
      {255, "`%Sir Galahad", "`%Sir Galahad       "},
      {20, "Deleted Account", "Deleted Account     "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePlayerRecord(Record(c.length, c.bytes)).name, c.name) << c.bytes;
  }
  // Cut short: only the bytes that are there.
  EXPECT_EQ(ParsePlayerRecord(std::string("\x05"
                                          "Ab",
                                          3))
                .name,
            "Ab");
  EXPECT_EQ(ParsePlayerRecord("").name, "");
}

TEST(IsDeletedAccount, IsExactAfterTrimming) {
  EXPECT_TRUE(IsDeletedAccount({"Deleted Account"}));
  EXPECT_TRUE(IsDeletedAccount({"Deleted Account     "}));
  EXPECT_TRUE(IsDeletedAccount({"  Deleted Account"}));
  EXPECT_FALSE(IsDeletedAccount({"deleted account"}));
  EXPECT_FALSE(IsDeletedAccount({"DELETED ACCOUNT"}));
  EXPECT_FALSE(IsDeletedAccount({"Deleted  Account"}));
  EXPECT_FALSE(IsDeletedAccount({""}));
}

TEST(PlayerFile, RecordsPastTheEndAreEmpty) {
  LordDir dir;
  dir.WriteFile("PLAYER.DAT", Record(3, "Bob") + Record(0, "Gone") + Record(5, "Alice"));
  PlayerFile file(dir.File("Player.Dat"));
  EXPECT_EQ(file.ReadPlayerRecord(1).name, "Bob");
  EXPECT_EQ(file.ReadPlayerRecord(2).name, "");
  EXPECT_EQ(file.ReadPlayerRecord(3).name, "Alice");
  EXPECT_EQ(file.ReadPlayerRecord(4).name, "");
  EXPECT_EQ(file.ReadPlayerRecord(500).name, "");
  // Numbers below 1 are turned away before the unsigned offset is computed, where they would wrap.
  EXPECT_EQ(file.ReadPlayerRecord(0).name, "");
  EXPECT_EQ(file.ReadPlayerRecord(-1).name, "");
  EXPECT_EQ(file.Records(), 3);
}

TEST(PlayerFile, ARecordCutShortByTheEndHoldsNoPlayer) {
  LordDir dir;
  // 236 + 100 = 336 bytes: record 2 would need 472, so it reads as empty although its name is
  // there, while Records rounds up to 2.
  dir.WriteFile("Player.Dat", Record(3, "Bob") + Record(5, "Alice").substr(0, 100));
  PlayerFile file(dir.File("Player.Dat"));
  EXPECT_EQ(file.ReadPlayerRecord(1).name, "Bob");
  EXPECT_EQ(file.ReadPlayerRecord(2).name, "");
  EXPECT_EQ(file.Records(), 2);  // the one cut short is counted
}

TEST(PlayerFile, OnlyTheFirstFiveHundredRecordsAreCounted) {
  LordDir dir;
  std::string players;
  // One record more than is considered: the constructor reads 500 * 236 = 118000 bytes, so record
  // 501 lies past the end of what is kept.
  for (int i = 0; i < 501; ++i) players += Record(3, "Bob");
  dir.WriteFile("Player.Dat", players);
  PlayerFile file(PlayerFilePath(dir.Dir()));
  EXPECT_EQ(file.Records(), 500);
  EXPECT_EQ(file.ReadPlayerRecord(500).name, "Bob");
  EXPECT_EQ(file.ReadPlayerRecord(501).name, "");
}

TEST(PlayerFile, IsReadOnceWhenOpened) {
  LordDir dir;
  dir.WriteFile("Player.Dat", Record(3, "Bob"));
  PlayerFile file(dir.File("Player.Dat"));
  dir.WriteFile("Player.Dat", Record(3, "Eve"));
  EXPECT_EQ(file.ReadPlayerRecord(1).name, "Bob");
}

TEST(PlayerFile, AMissingFileHoldsNoRecordsAndStaysMissing) {
  LordDir dir;
  PlayerFile file(dir.File("Player.Dat"));
  EXPECT_EQ(file.ReadPlayerRecord(1).name, "");
  EXPECT_EQ(file.Records(), 0);
  // Opening for reading must not create the file.
  EXPECT_TRUE(dir.FileNames().empty());
}

}  // namespace
}  // namespace yulden
