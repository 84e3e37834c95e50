#include "hostfiles/payout_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "hostfiles/file_lock.h"
#include "platform/append_target.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"
#include "tests/support/other_run.h"

namespace yulden {
namespace {

using e2e::LordDir;
using e2e::OtherRun;

// A run that wrote `record` into its part of the journal in `dir`, its
// appends as `marks` say (none: every one not started), and was killed.
void LeaveRecordOfAKilledRun(const LordDir& dir, const PayoutRecord& record,
                             std::vector<AppendMark> marks = {}) {
  if (marks.empty()) marks.assign(record.appends.size(), AppendMark::kNotStarted);
  OtherRun killed(
      [&] {
        // Kept to the process's end, which never unwinds.
        FakeRun& k = *new FakeRun;
        RunSlots& slots = k.held.SlotsIn(dir.Dir());
        slots.WriteRecord(slots.OwnPart(k.files), record, marks);
      },
      OtherRun::End::kKilled);
}

// A recovery of the gone run's record of one append of "news\r\n" to
// LogNow.TXT, killed once it has recorded that append anew at the file's end
// (in flight) and, if `appendMade`, made it.
void ReRecordThenKilled(const LordDir& dir, bool appendMade) {
  OtherRun cut(
      [&] {
        // Kept to the process's end, which never unwinds.
        FakeRun& t = *new FakeRun;
        FileLock stamps = LockFile(t.files, dir.File("YULDEN.DTE"));
        RunSlots& slots = t.held.SlotsIn(dir.Dir());
        slots.ClearGoneRuns(t.files);
        for (int part : slots.GonePayouts()) {
          std::optional<RunSlots::Pending> pending = slots.ReadRecord(t.files, part);
          if (!pending) continue;
          // As the recovery records it before its append.
          AppendTarget target(dir.File("LogNow.TXT"));
          pending->record.appends[0] = RecordAppend(target, target.Place().size, "news\r\n");
          slots.WriteRecord(part, pending->record, {AppendMark::kInFlight});
          if (appendMade) AppendToFile(dir.File("LogNow.TXT"), "news\r\n", true);
        }
      },
      OtherRun::End::kKilled);
}

// What a later run makes of a recorded append of "new\r\n" at byte 4 of a
// file that held "old\r" when the record was made, the append in flight.
// (A file written here may keep its change time where the kernel's clock
// for it moves in ticks; "changed since" is then told by the record.)
TEST(CheckAppend, MakesOnlyWhatIsNotThereAndNeverTwice) {
  struct Case {
    const char* what;
    std::optional<std::string> now;  // the file's bytes now; nothing: missing
    bool sameFile;                   // the same inode as recorded
    AppendCheck expected;
    bool changedSince = true;  // written since the record (else untouched)
  };
  const Case cases[] = {
      {"made", "old\rnew\r\n", true, AppendCheck::kThere},
      {"made, and more after it", "old\rnew\r\nmore\r\n", true, AppendCheck::kThere},
      {"not made", "old\r", true, AppendCheck::kMissing, false},
      {"made, read and cut back to its size in place", "old\r", true, AppendCheck::kDelivered},
      {"made in part", "old\rne", true, AppendCheck::kTorn},
      {"its size on the disk, not its data", std::string("old\r\0\0\0\0\0", 9), true,
       AppendCheck::kTorn},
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
    if (!c.changedSince) {
      EXPECT_EQ(CheckAppend(append, AppendTarget(dir.File("mail5.dat"))), c.expected);
      continue;
    }
    --append.changedNs;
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

// After a power cut (the run's boot ended, or its disk mounted anew under
// another device number) a file at its recorded size whose change time
// moved on moments after the run's last lock holds that run's own write,
// whose bytes never reached the disk: made. Without a power cut, or later
// than a machine can come back and LORD read the mail, it is somebody
// else's change: never made again.
TEST(CheckAppend, AfterAPowerCutTheRunsOwnWriteWithoutItsBytesIsMade) {
  LordDir dir;
  dir.WriteFile("MAIL5.DAT", "old\r");
  const RecordedAppend now = RecordAppend(AppendTarget(dir.File("MAIL5.DAT")), 4, "new\r\n");
  RecordedAppend recorded = now;
  recorded.changedNs -= 2'000'000;  // its time before the write
  const long long lockedNs = recorded.changedNs - 1'000'000;
  const AppendTarget target(dir.File("MAIL5.DAT"));
  EXPECT_EQ(CheckAppend(recorded, target, {true, lockedNs}), AppendCheck::kMissing);
  EXPECT_EQ(CheckAppend(recorded, target, {false, lockedNs}), AppendCheck::kDelivered);
  RecordedAppend otherDevice = recorded;
  ++otherDevice.device;
  EXPECT_EQ(CheckAppend(otherDevice, target, {false, lockedNs}), AppendCheck::kMissing);
  EXPECT_EQ(CheckAppend(recorded, target, {true, lockedNs - 20'000'000'000LL}),
            AppendCheck::kDelivered);
  EXPECT_EQ(CheckAppend(recorded, target, {true, 0}), AppendCheck::kDelivered);
  // A change time before the recorded one is no write of the run's.
  RecordedAppend later = now;
  later.changedNs += 1;
  EXPECT_EQ(CheckAppend(later, target, {true, now.changedNs}), AppendCheck::kDelivered);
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
  // Killed after its first append and half its second (a power cut), the
  // third, to the same file, not started.
  LeaveRecordOfAKilledRun(dir, record,
                          {AppendMark::kDone, AppendMark::kInFlight, AppendMark::kNotStarted});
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
  EXPECT_EQ(dir.FileNames(),
            (std::set<std::string>{"DEBUG.MUL", "LogNow.TXT", "MAIL7.DAT", "YULDEN.DTE"}));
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
  LeaveRecordOfAKilledRun(dir, record);
  dir.WriteFile("LogNow.TXT", "old\r\nLORD's own\r\n");
  // The recovery is killed right after its append.
  ReRecordThenKilled(dir, true);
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
  LeaveRecordOfAKilledRun(other, record);
  other.WriteFile("LogNow.TXT", "old\r\nLORD's own\r\n");
  FileLock again = LockFile(t.files, other.File("YULDEN.DTE"));
  FinishGonePayouts(t.files, other.Dir());
  UnlockFile(again);
  EXPECT_EQ(other.ReadFile("LogNow.TXT"), "old\r\nLORD's own\r\nnews\r\n");
}

// The recovery records an append that a run that is gone never started
// anew, at its file's end as it is now, before it makes it: never over the
// record it goes by, but into the part's other slot, durable, and only then
// the older record cleared. Cut off by a power cut anywhere in that, as the
// disk may hold it: the new slot not written back at all, in part (a short
// write, or its tail without its head), or whole beside the older record
// whose clear did not reach the disk, or both written back. (The older
// record's clear is written only once the new one is durable, so it never
// reaches the disk without it.) The next run finishes the committed pay-out
// from whichever record is whole and the newest, and makes the append once;
// also where it was made before the power cut and the older record came
// back.
TEST(FinishGonePayouts, ARecordRecordedAnewAndCutOffAnywhereStillPaysItsAppendOnce) {
  struct Case {
    const char* what;
    // The journal on the disk, from the one before the new record was
    // written and the one after it and the older's clear were.
    std::function<std::string(const std::string& before, const std::string& after)> disk;
    bool appendMade;  // the append reached the disk before the power cut
  };
  const std::size_t older = static_cast<std::size_t>(PartOffset(0) + SlotAt(0));
  const std::size_t newer = static_cast<std::size_t>(PartOffset(0) + SlotAt(1));
  const std::size_t slot = static_cast<std::size_t>(kSlotSize);
  // The new slot's first `count` bytes as written, the rest as before;
  // `from` on, as written, the bytes before it as before.
  const auto newSlot = [&](std::size_t from, std::size_t count) {
    return [=](const std::string& before, const std::string& after) {
      std::string disk = before;
      disk.replace(newer + from, count, after.substr(newer + from, count));
      return disk;
    };
  };
  const auto wholeBesideOlder = [&](const std::string& before, const std::string& after) {
    std::string disk = after;
    disk.replace(older, slot, before.substr(older, slot));
    return disk;
  };
  const Case cases[] = {
      {"the new slot not written back", newSlot(0, 0), false},
      {"its marks only", newSlot(0, kMarks), false},
      {"its marks and the head of its record", newSlot(0, kMarks + 40), false},
      {"all of it but its last bytes", newSlot(0, slot - 1), false},
      {"its record's tail without its head", newSlot(kMarks + 1, slot - kMarks - 1), false},
      {"whole, beside the older record not cleared", wholeBesideOlder, false},
      {"whole, the older one cleared",
       [](const std::string&, const std::string& after) { return after; }, false},
      {"whole beside the older record, the append made", wholeBesideOlder, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LordDir dir;
    InDirectory here(dir.Dir());
    dir.WriteFile("LogNow.TXT", "old\r\n");
    PayoutRecord record;
    record.playerNumber = 2;
    record.day = 46381;
    record.appends = {RecordAppend(AppendTarget(dir.File("LogNow.TXT")), 5, "news\r\n")};
    LeaveRecordOfAKilledRun(dir, record);
    dir.WriteFile("LogNow.TXT", "old\r\nLORD's own\r\n");
    const std::string before = dir.ReadFile("YULDEN.DTJ");
    ReRecordThenKilled(dir, c.appendMade);
    const std::string after = dir.ReadFile("YULDEN.DTJ");
    // Written to the other slot, and the older one cleared.
    ASSERT_EQ(before[older + kMarks], 'Y');
    ASSERT_EQ(after[older + kMarks], '\0');
    ASSERT_EQ(after[newer + kMarks], 'Y');
    dir.WriteFile("YULDEN.DTJ", c.disk(before, after));

    FakeRun t;
    FileLock stamps = LockFile(t.files, dir.File("YULDEN.DTE"));
    FinishGonePayouts(t.files, dir.Dir());
    FinishGonePayouts(t.files, dir.Dir());
    UnlockFile(stamps);
    EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "old\r\nLORD's own\r\nnews\r\n");
    EXPECT_EQ(dir.ReadDayStamp(2), 46381);
    EXPECT_TRUE(ReportJournal(dir.Dir()).payouts.empty());
    EXPECT_FALSE(dir.Exists("YULDEN.DTJ.set-aside")) << dir.ReadFile("YULDEN.DTJ.set-aside");
    const std::string log = dir.ReadFile("DEBUG.MUL");
    EXPECT_NE(log.find("Finished the pay-out of a run that is gone for player 2, day 46381 (" +
                       std::string(c.appendMade ? "0" : "1") + " of 1 appends made now)"),
              std::string::npos)
        << log;
  }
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
  OtherRun living(
      [&] {
        // Kept to the process's end: the part holds the record while it lives.
        FakeRun& k = *new FakeRun;
        PayoutJournal(k.files, dir.Dir()).Commit(record);
      },
      OtherRun::End::kStays);
  FakeRun t;
  dir.WriteFile("YULDEN.DTX", "K\r\n");  // held by somebody else for good
  FileLock stamps = LockFile(t.files, dir.File("YULDEN.DTE"));
  ASSERT_TRUE(stamps.TakenOver());
  FinishGonePayouts(t.files, dir.Dir());
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"), "old\r\n");
  EXPECT_TRUE(PayoutPendingFor(t.files, dir.Dir(), 4, 46381));
  EXPECT_FALSE(PayoutPendingFor(t.files, dir.Dir(), 5, 46381));
  EXPECT_FALSE(PayoutPendingFor(t.files, dir.Dir(), 4, 46382));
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
  EXPECT_FALSE(PayoutPendingFor(t.files, dir.Dir(), 4, 46381));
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
  LockedDayStamp stamp(t.files, dir.Dir(), 3);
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
          // Kept to the process's end, which never unwinds.
          FakeRun& k = *new FakeRun;
          static LockedFiles held =
              LockFiles(k.files, dir.Dir(),
                        {dir.File("YULDEN.DTE"), dir.File("LogNow.TXT"), dir.File("MAIL3.DAT")});
        },
        OtherRun::End::kKilled);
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
