#include "hostfiles/run_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "hostfiles/file_lock.h"
#include "hostfiles/journal_layout.h"
#include "hostfiles/payout_journal.h"
#include "platform/append_target.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

TEST(RunFiles, CountsEachLockInAnySpellingAndKeepsOneRunSlotsADirectory) {
  RunFiles held;
  EXPECT_FALSE(held.HoldsLock("/lord/MAIL3.DAX"));
  held.HoldLock("/lord/MAIL3.DAX");
  held.HoldLock("/lord/mail3.dax");
  EXPECT_TRUE(held.HoldsLock("/lord/Mail3.Dax"));
  EXPECT_FALSE(held.HoldsLock("/lord/MAIL4.DAX"));
  EXPECT_FALSE(held.DropLock("/lord/MAIL3.DAX"));  // held once more
  EXPECT_TRUE(held.HoldsLock("/lord/MAIL3.DAX"));
  EXPECT_TRUE(held.DropLock("/lord/MAIL3.DAX"));  // the last hold
  EXPECT_FALSE(held.HoldsLock("/lord/MAIL3.DAX"));
  // One never held: the file is the caller's to delete, as at a last hold.
  EXPECT_TRUE(held.DropLock("/lord/LOGNOW.TXX"));

  EXPECT_EQ(&held.SlotsIn("/lord/"), &held.SlotsIn("/lord/"));
  EXPECT_NE(&held.SlotsIn("/lord/"), &held.SlotsIn("/other/"));
  EXPECT_NE(&held.SlotsIn("/lord/"), &RunFiles().SlotsIn("/lord/"));
}

// Two runs in one process, each with its own RunFiles, are two runs: a
// lock one holds is taken again by it without a wait, and waited for by
// the other, which takes it over after its waits.
TEST(RunFiles, ALockIsTakenAgainOnlyByTheRunThatHoldsIt) {
  LordDir dir;
  InDirectory here(dir.Dir());
  FakeRun first;
  FakeRun second;
  FileLock lock = LockFile(first.files, dir.File("MAIL3.DAT"));
  {
    FileLock again = LockFile(first.files, dir.File("mail3.dat"));
    EXPECT_FALSE(again.TakenOver());
  }
  EXPECT_TRUE(dir.Exists("MAIL3.DAX"));  // held once still

  const MonoNanos start = second.clock.Now();
  FileLock other = LockFile(second.files, dir.File("MAIL3.DAT"));
  EXPECT_GE(second.clock.Now() - start, 30 * kSecond);
  EXPECT_TRUE(other.TakenOver());
  EXPECT_EQ(first.terminal.written.find("Waiting"), std::string::npos);
  UnlockFile(other);
  UnlockFile(lock);
}

// A run's parts of YULDEN.DTJ end with its RunFiles: freed, but for the one
// with a pay-out pending, which the next run finds gone and finishes.
TEST(RunFiles, ARunsPartsAreFreedAtItsEndButForAPendingPayout) {
  LordDir dir;
  InDirectory here(dir.Dir());
  const auto partKind = [&] { return dir.ReadFile("YULDEN.DTJ").at(PartOffset(0)); };
  {
    FakeRun run;
    FileLock lock = LockFile(run.files, dir.File("YULDEN.DTE"));
    UnlockFile(lock);
    EXPECT_NE(partKind(), '\0');
  }
  EXPECT_EQ(partKind(), '\0');

  dir.WriteFile("LogNow.TXT", "old\r\n");
  PayoutRecord record;
  record.playerNumber = 2;
  record.day = 46381;
  record.appends = {RecordAppend(AppendTarget(dir.File("LogNow.TXT")), 5, "news\r\n")};
  {
    FakeRun run;
    PayoutJournal(run.files, dir.Dir()).Commit(record);
    ASSERT_EQ(ReportJournal(dir.Dir()).payouts.size(), 1u);
    EXPECT_FALSE(ReportJournal(dir.Dir()).payouts[0].runGone);
  }
  const JournalReport left = ReportJournal(dir.Dir());
  ASSERT_EQ(left.payouts.size(), 1u);
  EXPECT_TRUE(left.payouts[0].runGone);

  FakeRun next;
  RecoverGoneRuns(next.files, dir.Dir());
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "old\r\nnews\r\n");
  EXPECT_EQ(dir.ReadDayStamp(2), 46381);
  EXPECT_TRUE(ReportJournal(dir.Dir()).payouts.empty());
}

}  // namespace
}  // namespace yulden
