#include "hostfiles/payout_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "hostfiles/file_lock.h"
#include "hostfiles/lord_dir.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

PayoutRecord SampleRecord() {
  PayoutRecord record;
  record.owner = 3;
  record.playerNumber = 12;
  record.day = 46381;
  record.appends = {{"Mail1.DAT", true, 2049, 77, 120, "`@Yuldens Greetings!\r\n\xb2 \n\r\n"},
                    {"LogNow.TXT", false, 0, 0, 0, "  news\r\n"}};
  return record;
}

TEST(PayoutRecord, ReadsBackWhatWasWrittenAndNothingOfACutOrChangedOne) {
  const PayoutRecord record = SampleRecord();
  const std::string bytes = EncodePayoutRecord(record);
  EXPECT_EQ(DecodePayoutRecord(bytes), record);
  // What follows a record in its place is not the record's.
  EXPECT_EQ(DecodePayoutRecord(bytes + std::string(100, '\0')), record);
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, bytes.size() / 2, bytes.size() - 1})
    EXPECT_FALSE(DecodePayoutRecord(bytes.substr(0, cut))) << cut;
  std::string changed = bytes;
  changed[changed.size() - 5] ^= 1;
  EXPECT_FALSE(DecodePayoutRecord(changed));
}

// What a later run makes of a recorded append of "new\r\n" at byte 4 of a
// file that held "old\r" when the record was made.
TEST(CheckAppend, MakesOnlyWhatIsNotThereAndNeverTwice) {
  struct Case {
    const char* what;
    std::optional<std::string> now;  // the file's bytes now; nothing: missing
    bool sameFile;                   // the same inode as recorded
    AppendCheck expected;
  };
  const Case cases[] = {
      {"made", "old\rnew\r\n", true, AppendCheck::kThere},
      {"made, and more after it", "old\rnew\r\nmore\r\n", true, AppendCheck::kThere},
      {"not made", "old\r", true, AppendCheck::kMissing},
      {"made in part", "old\rne", true, AppendCheck::kTorn},
      {"shortened since", "ol", true, AppendCheck::kDelivered},
      {"others wrote after", "old\rother\r\n", true, AppendCheck::kDelivered},
      {"consumed", std::nullopt, true, AppendCheck::kDelivered},
      {"consumed and made anew", "old\rnew\r\n", false, AppendCheck::kDelivered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LordDir dir;
    dir.WriteFile("MAIL5.DAT", "old\r");
    RecordedAppend append = RecordAppend(AppendTarget(dir.File("MAIL5.DAT")), 4, "new\r\n");
    if (!c.sameFile) {
      // Kept under another name, so its inode cannot be used again.
      std::filesystem::rename(dir.File("MAIL5.DAT"), dir.File("consumed"));
    }
    if (c.now) {
      dir.WriteFile("MAIL5.DAT", *c.now);
    } else {
      std::filesystem::remove(dir.File("MAIL5.DAT"));
    }
    EXPECT_EQ(CheckAppend(append, AppendTarget(dir.File("mail5.dat"))), c.expected);
  }
}

TEST(CheckAppend, AFileMadeByTheAppendIsMadeWhenMissing) {
  LordDir dir;
  const RecordedAppend first = RecordAppend(AppendTarget(dir.File("Mail2.DAT")), 0, "a\r\n");
  const RecordedAppend second = RecordAppend(AppendTarget(dir.File("Mail2.DAT")), 3, "b\r\n");
  EXPECT_FALSE(first.existed);
  EXPECT_EQ(CheckAppend(first, AppendTarget(dir.File("Mail2.DAT"))), AppendCheck::kMissing);
  // A later append of the same new file, with the file gone: consumed.
  EXPECT_EQ(CheckAppend(second, AppendTarget(dir.File("Mail2.DAT"))), AppendCheck::kDelivered);
  dir.WriteFile("Mail2.DAT", "a\r\n");
  EXPECT_EQ(CheckAppend(first, AppendTarget(dir.File("Mail2.DAT"))), AppendCheck::kThere);
  EXPECT_EQ(CheckAppend(second, AppendTarget(dir.File("Mail2.DAT"))), AppendCheck::kMissing);
}

// A pay-out left by a run that ended after its commit: the next pay-out
// makes what is missing, stamps the day, clears the record and says so
// once.
TEST(FinishPendingPayout, MakesWhatIsMissingStampsTheDayAndClearsTheRecord) {
  LordDir dir;
  InDirectory here(dir.Dir());
  dir.WriteFile("LogNow.TXT", "old\r\n");
  dir.WriteDayStamp(7, 35065);
  PayoutRecord record;
  record.playerNumber = 7;
  record.day = 46381;
  record.appends = {RecordAppend(AppendTarget(dir.File("LogNow.TXT")), 5, "news\r\n"),
                    RecordAppend(AppendTarget(dir.File("MAIL7.DAT")), 0, "note\r\n`G5\r\n"),
                    RecordAppend(AppendTarget(dir.File("MAIL7.DAT")), 11, "note\r\n`M1\r\n")};
  PayoutJournal(dir.Dir()).Commit(record);
  // Killed after its first append and half its second.
  dir.WriteFile("LogNow.TXT", "old\r\nnews\r\n");
  dir.WriteFile("MAIL7.DAT", "note\r\n");

  FakeRun t;
  FileLock stamps = LockFile(t.files, dir.File("YULDEN.DTE"));
  EXPECT_TRUE(FinishPendingPayout(t.files, dir.Dir(), stamps));
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "old\r\nnews\r\n");
  EXPECT_EQ(dir.ReadFile("MAIL7.DAT"), "note\r\n`G5\r\nnote\r\n`M1\r\n");
  EXPECT_EQ(dir.ReadDayStamp(7), 46381);
  EXPECT_FALSE(PayoutJournal(dir.Dir()).Read());
  // Finished once: nothing more to do.
  EXPECT_TRUE(FinishPendingPayout(t.files, dir.Dir(), stamps));
  UnlockFile(stamps);
  const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
  ASSERT_EQ(log.size(), 1u) << dir.ReadFile("DEBUG.MUL");
  EXPECT_EQ(log[0].rfind("Finished the pay-out of a run that is gone for player 7, day 46381 "
                         "(2 of 3 appends made now) Date >",
                         0),
            0u)
      << log[0];
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"DEBUG.MUL", "LogNow.TXT", "MAIL7.DAT", "YULDEN.DTE"}));
}

TEST(FinishPendingPayout, NothingIsTouchedUnderALockTakenOver) {
  LordDir dir;
  InDirectory here(dir.Dir());
  PayoutRecord record;
  record.appends = {RecordAppend(AppendTarget(dir.File("LogNow.TXT")), 0, "news\r\n")};
  PayoutJournal(dir.Dir()).Commit(record);
  FakeRun t;
  dir.WriteFile("YULDEN.DTX", "K\r\n");  // held by somebody else for good
  FileLock stamps = LockFile(t.files, dir.File("YULDEN.DTE"));
  ASSERT_TRUE(stamps.TakenOver());
  EXPECT_FALSE(FinishPendingPayout(t.files, dir.Dir(), stamps));
  EXPECT_FALSE(dir.Exists("LogNow.TXT"));
  EXPECT_TRUE(PayoutJournal(dir.Dir()).Read());
  UnlockFile(stamps);
}

}  // namespace
}  // namespace yulden
