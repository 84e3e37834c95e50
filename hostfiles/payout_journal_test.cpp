#include "hostfiles/payout_journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "hostfiles/file_lock.h"
#include "hostfiles/lord_dir.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

// Another run of the program in a process of its own: it does `work` and
// is then killed, or stays until it is stopped.
class OtherRun {
 public:
  OtherRun(const std::function<void()>& work, bool killed) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(stay_) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      work();
      if (killed) raise(SIGKILL);
      if (write(ready[1], "r", 1) != 1) _exit(1);
      char c;
      while (read(stay_[0], &c, 1) < 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    char c;
    if (killed) {
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    } else if (read(ready[0], &c, 1) != 1) {
      ADD_FAILURE() << "the other run did not do its work";
    }
    close(ready[0]);
  }
  ~OtherRun() { Stop(); }
  void Stop() {
    if (pid_ < 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stay_[2] = {-1, -1};
};

// A run that wrote `record` with every append not started into its part of
// the journal in `dir`, and was killed.
void LeaveRecordOfAKilledRun(const LordDir& dir, const PayoutRecord& record) {
  OtherRun killed(
      [&] {
        FakeRun k;
        RunSlots& slots = RunSlots::In(dir.Dir());
        slots.WriteRecord(slots.OwnPart(k.files), record,
                          std::vector<AppendMark>(record.appends.size(), AppendMark::kNotStarted));
      },
      true);
}

// What a later run makes of a recorded append of "new\r\n" at byte 4 of a
// file that held "old\r" when the record was made, the append in flight.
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
      {"its size on the disk, not its data", std::string("old\r\0\0\0\0\0", 9), true, AppendCheck::kTorn},
      {"made in part, then zeros", std::string("old\rne\0\0\0", 9), true, AppendCheck::kTorn},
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

// A file that was missing before the visit and is missing again may have
// been made and read since: never made twice.
TEST(CheckAppend, AFileMissingBeforeAndMissingNowIsNeverMadeAgain) {
  LordDir dir;
  const RecordedAppend first = RecordAppend(AppendTarget(dir.File("Mail2.DAT")), 0, "a\r\n");
  EXPECT_FALSE(first.existed);
  EXPECT_EQ(CheckAppend(first, AppendTarget(dir.File("Mail2.DAT"))), AppendCheck::kDelivered);
  dir.WriteFile("Mail2.DAT", "a\r\n");
  EXPECT_EQ(CheckAppend(first, AppendTarget(dir.File("Mail2.DAT"))), AppendCheck::kThere);
  // Made empty before the record (as the pay-out does): missing bytes in
  // the same file are made.
  std::filesystem::remove(dir.File("Mail2.DAT"));
  AppendTarget made(dir.File("Mail2.DAT"));
  ASSERT_TRUE(made.Make());
  const RecordedAppend second = RecordAppend(made, 0, "b\r\n");
  EXPECT_TRUE(second.existed);
  EXPECT_EQ(CheckAppend(second, AppendTarget(dir.File("Mail2.DAT"))), AppendCheck::kMissing);
}

// A pay-out left by a run that was killed after its commit: the next
// pay-out makes what is missing, stamps the day, clears the record and says
// so once.
TEST(FinishGonePayouts, MakesWhatIsMissingStampsTheDayAndClearsTheRecord) {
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
  { OtherRun killed([&] { PayoutJournal(dir.Dir()).Commit(record); }, true); }
  // Killed after its first append and half its second.
  dir.WriteFile("LogNow.TXT", "old\r\nnews\r\n");
  dir.WriteFile("MAIL7.DAT", "note\r\n");

  FakeRun t;
  FileLock stamps = LockFile(t.files, dir.File("YULDEN.DTE"));
  FinishGonePayouts(t.files, dir.Dir());
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "old\r\nnews\r\n");
  EXPECT_EQ(dir.ReadFile("MAIL7.DAT"), "note\r\n`G5\r\nnote\r\n`M1\r\n");
  EXPECT_EQ(dir.ReadDayStamp(7), 46381);
  EXPECT_TRUE(ReportJournal(dir.Dir()).payouts.empty());
  // Finished once: nothing more to do.
  FinishGonePayouts(t.files, dir.Dir());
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

// Appends a run that is gone never started are made at their file's end as
// it is now (LORD wrote after the record), once, even when the recovery
// itself is cut short after the append: the next one finds it in flight and
// made.
TEST(FinishGonePayouts, AnAppendNotStartedIsMadeAtTheFilesEndOnceWhateverCutsTheRecovery) {
  LordDir dir;
  InDirectory here(dir.Dir());
  dir.WriteFile("LogNow.TXT", "old\r\n");
  PayoutRecord record;
  record.playerNumber = 2;
  record.day = 46381;
  record.appends = {RecordAppend(AppendTarget(dir.File("LogNow.TXT")), 5, "news\r\n")};
  {
    OtherRun killed(
        [&] {
          FakeRun t;
          RunSlots& slots = RunSlots::In(dir.Dir());
          slots.WriteRecord(slots.OwnPart(t.files), record, {AppendMark::kNotStarted});
        },
        true);
  }
  dir.WriteFile("LogNow.TXT", "old\r\nLORD's own\r\n");
  // The recovery is killed right after its append.
  {
    OtherRun cut(
        [&] {
          FakeRun t;
          FileLock stamps = LockFile(t.files, dir.File("YULDEN.DTE"));
          RunSlots& slots = RunSlots::In(dir.Dir());
          slots.ClearGoneRuns(t.files);
          for (int part : slots.GonePayouts()) {
            std::optional<RunSlots::Pending> pending = slots.ReadRecord(t.files, part);
            if (!pending) continue;
            // As the recovery records it before its append.
            AppendTarget target(dir.File("LogNow.TXT"));
            pending->record.appends[0] = RecordAppend(target, target.Place().size, "news\r\n");
            slots.WriteRecord(part, pending->record, {AppendMark::kInFlight});
            AppendToFile(dir.File("LogNow.TXT"), "news\r\n", true);
          }
        },
        true);
  }
  FakeRun t;
  FileLock stamps = LockFile(t.files, dir.File("YULDEN.DTE"));
  FinishGonePayouts(t.files, dir.Dir());
  UnlockFile(stamps);
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "old\r\nLORD's own\r\nnews\r\n");
  EXPECT_EQ(dir.ReadDayStamp(2), 46381);
  EXPECT_TRUE(ReportJournal(dir.Dir()).payouts.empty());

  // And straight through: not started, made at the end as it is.
  LordDir other;
  InDirectory there(other.Dir());
  other.WriteFile("LogNow.TXT", "old\r\n");
  record.appends = {RecordAppend(AppendTarget(other.File("LogNow.TXT")), 5, "news\r\n")};
  {
    OtherRun killed(
        [&] {
          FakeRun k;
          RunSlots& slots = RunSlots::In(other.Dir());
          slots.WriteRecord(slots.OwnPart(k.files), record, {AppendMark::kNotStarted});
        },
        true);
  }
  other.WriteFile("LogNow.TXT", "old\r\nLORD's own\r\n");
  FileLock again = LockFile(t.files, other.File("YULDEN.DTE"));
  FinishGonePayouts(t.files, other.Dir());
  UnlockFile(again);
  EXPECT_EQ(other.ReadFile("LogNow.TXT"), "old\r\nLORD's own\r\nnews\r\n");
}

// A living run's pending pay-out is never finished, whichever lock was
// taken over; its player's day counts as paid.
TEST(FinishGonePayouts, ALivingRunsPayoutIsNeverTouchedWhateverLockIsTakenOver) {
  LordDir dir;
  InDirectory here(dir.Dir());
  PayoutRecord record;
  record.playerNumber = 4;
  record.day = 46381;
  dir.WriteFile("LogNow.TXT", "old\r\n");
  record.appends = {RecordAppend(AppendTarget(dir.File("LogNow.TXT")), 5, "news\r\n")};
  OtherRun living([&] { PayoutJournal(dir.Dir()).Commit(record); }, false);
  FakeRun t;
  dir.WriteFile("YULDEN.DTX", "K\r\n");  // held by somebody else for good
  FileLock stamps = LockFile(t.files, dir.File("YULDEN.DTE"));
  ASSERT_TRUE(stamps.TakenOver());
  FinishGonePayouts(t.files, dir.Dir());
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "old\r\n");
  EXPECT_TRUE(PayoutPendingFor(dir.Dir(), 4, 46381));
  EXPECT_FALSE(PayoutPendingFor(dir.Dir(), 5, 46381));
  EXPECT_FALSE(PayoutPendingFor(dir.Dir(), 4, 46382));
  UnlockFile(stamps);
  const JournalReport report = ReportJournal(dir.Dir());
  ASSERT_EQ(report.payouts.size(), 1u);
  EXPECT_FALSE(report.payouts[0].runGone);

  // Once it is gone, the next one finishes it.
  living.Stop();
  FileLock again = LockFile(t.files, dir.File("YULDEN.DTE"));
  FinishGonePayouts(t.files, dir.Dir());
  UnlockFile(again);
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "old\r\nnews\r\n");
  EXPECT_FALSE(PayoutPendingFor(dir.Dir(), 4, 46381));
}

// A pay-out's locks are taken before the pay-outs of runs that are gone are
// finished; one of those may make a file that the locks' read of the
// directory saw missing (here under another spelling): the pay-out finds it
// all the same and writes no second file beside it.
TEST(LockPayout, AFileThatAGoneRunsPayoutMakesUnderItsLocksIsFoundByThePayout) {
  LordDir dir;
  InDirectory here(dir.Dir());
  PayoutRecord record;
  record.playerNumber = 2;
  record.day = 46381;
  record.appends = {RecordAppend(AppendTarget(dir.File("mail3.dat")), 0, "theirs\r\n")};
  LeaveRecordOfAKilledRun(dir, record);
  FakeRun t;
  const std::vector<DecidedWrite> writes = {{dir.File("MAIL3.DAT"), "ours\r\n"}};
  LockedFiles locks = LockPayout(t.files, dir.Dir(), writes);
  EXPECT_EQ(dir.ReadFile("mail3.dat"), "theirs\r\n");
  HeldDayStamp stamp(t.files, dir.Dir(), 3);
  CommitPayout(t.files, dir.Dir(), stamp, 3, 46381, writes, &locks);
  EXPECT_EQ(dir.ReadFile("mail3.dat"), "theirs\r\nours\r\n");
  EXPECT_EQ(dir.ReadDayStamp(2), 46381);
  EXPECT_EQ(dir.ReadDayStamp(3), 46381);
  // Every lock released, each once.
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"DEBUG.MUL", "YULDEN.DTE", "mail3.dat"}));
  EXPECT_TRUE(ReportJournal(dir.Dir()).payouts.empty());
}

// A run killed holding locks it took together (their entries synced at
// once): every one of its lock files goes at once, with a line each.
TEST(LockFiles, AKilledRunsLocksTakenTogetherAllGoAtOnce) {
  LordDir dir;
  InDirectory here(dir.Dir());
  {
    OtherRun killed(
        [&] {
          FakeRun k;
          // Kept to the process's end, which never unwinds.
          static LockedFiles held = LockFiles(
              k.files, dir.Dir(), {dir.File("YULDEN.DTE"), dir.File("LogNow.TXT"), dir.File("MAIL3.DAT")});
        },
        true);
  }
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"LogNow.TXX", "MAIL3.DAX", "YULDEN.DTX"}));
  FakeRun t;
  const MonoNanos start = t.clock.Now();
  FileLock lock = LockFile(t.files, dir.File("MAIL3.DAT"));
  EXPECT_EQ(t.clock.Now(), start);  // no wait
  UnlockFile(lock);
  const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
  ASSERT_EQ(log.size(), 3u) << dir.ReadFile("DEBUG.MUL");
  for (const std::string& line : log)
    EXPECT_NE(line.find(" left by a run that is gone Date >"), std::string::npos) << line;
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"DEBUG.MUL"}));
}

}  // namespace
}  // namespace yulden
