#include "hostfiles/run_slots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>

#include "hostfiles/file_lock.h"
#include "hostfiles/payout_journal.h"
#include "platform/append_target.h"
#include "platform/exclusive_create.h"
#include "platform/file_read.h"
#include "platform/machine.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"
#include "tests/support/other_run.h"

namespace yulden {
namespace {

using e2e::LordDir;
using e2e::OtherRun;

const std::string kWaiting = "Waiting for file access... ";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// Another run's work: it takes the locks of `guarded` and keeps them to its
// end (killed, they stay behind as a killed run's would; a run that stays
// holds its part to the end).
std::function<void()> TakesLocks(const LordDir& dir, std::vector<std::string> guarded) {
  return [&dir, guarded] {
    // Kept to the process's end, which never unwinds.
    auto* t = new FakeRun;
    auto* locks = new std::vector<FileLock>;
    for (const std::string& name : guarded) locks->push_back(LockFile(t->files, dir.File(name)));
  };
}

TEST(RunSlots, AKilledRunsLockFilesGoAtOnceWithALineEach) {
  LordDir dir;
  InDirectory here(dir.Dir());
  { OtherRun killed(TakesLocks(dir, {"YULDEN.DTE", "LogNow.TXT"}), OtherRun::End::kKilled); }
  ASSERT_TRUE(dir.Exists("YULDEN.DTX"));
  ASSERT_TRUE(dir.Exists("LogNow.TXX"));

  FakeRun t;
  const MonoNanos start = t.clock.Now();
  FileLock lock = LockFile(t.files, dir.File("YULDEN.DTE"));
  EXPECT_EQ(t.clock.Now(), start);  // no wait
  EXPECT_EQ(t.terminal.written.find(kWaiting), std::string::npos);
  // Its other lock went with the first one found.
  EXPECT_FALSE(dir.Exists("LogNow.TXX"));
  UnlockFile(lock);
  const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
  ASSERT_EQ(log.size(), 2u) << dir.ReadFile("DEBUG.MUL");
  for (const std::string& line : log)
    EXPECT_NE(line.find(" left by a run that is gone Date >"), std::string::npos) << line;
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"DEBUG.MUL"}));
}

TEST(RunSlots, ALivingRunsLockAndAnyOtherLockFileAreWaitedFor) {
  LordDir dir;
  InDirectory here(dir.Dir());
  OtherRun living(TakesLocks(dir, {"MAIL3.DAT"}), OtherRun::End::kStays);
  dir.WriteFile("Player.DaX", "K\r\n");  // LORD's own

  for (const char* guarded : {"MAIL3.DAT", "Player.Dat"}) {
    SCOPED_TRACE(guarded);
    FakeRun t;
    const MonoNanos start = t.clock.Now();
    FileLock lock = LockFile(t.files, dir.File(guarded));
    EXPECT_GE(t.clock.Now() - start, 30 * kSecond);
    EXPECT_NE(t.terminal.written.find("Locking regardless...carry on "), std::string::npos);
    UnlockFile(lock);
  }
  const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
  ASSERT_EQ(log.size(), 2u) << dir.ReadFile("DEBUG.MUL");
  EXPECT_NE(log[0].find("Took over the lock file " + dir.File("MAIL3.DAX") + " after 30 waits"),
            std::string::npos)
      << log[0];
}

// A run whose lock outlasted every wait is waited out once: its other lock
// files are taken over at once, not each after thirty waits of its own.
TEST(RunSlots, ARunWaitedOutForOneLockHasItsOtherLocksTakenOverAtOnce) {
  LordDir dir;
  InDirectory here(dir.Dir());
  OtherRun living(TakesLocks(dir, {"MAIL3.DAT", "LogNow.TXT"}), OtherRun::End::kStays);
  FakeRun t;
  const MonoNanos start = t.clock.Now();
  FileLock first = LockFile(t.files, dir.File("MAIL3.DAT"));
  const MonoNanos waited = t.clock.Now();
  EXPECT_GE(waited - start, 30 * kSecond);
  FileLock second = LockFile(t.files, dir.File("LogNow.TXT"));
  EXPECT_EQ(t.clock.Now(), waited);  // no wait
  UnlockFile(second);
  UnlockFile(first);
  const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
  ASSERT_EQ(log.size(), 2u) << dir.ReadFile("DEBUG.MUL");
  EXPECT_NE(log[0].find("Took over the lock file " + dir.File("MAIL3.DAX") + " after 30 waits"),
            std::string::npos)
      << log[0];
  EXPECT_NE(log[1].find("Took over the lock file " + dir.File("LogNow.TXX") +
                        " its run's other lock was taken over"),
            std::string::npos)
      << log[1];
}

TEST(RunSlots, ARunGoneWhileWaitedForIsSeenAtTheNextWait) {
  LordDir dir;
  InDirectory here(dir.Dir());
  OtherRun living(TakesLocks(dir, {"LogNow.TXT"}), OtherRun::End::kStays);
  FakeRun t;
  const MonoNanos start = t.clock.Now();
  // It dies holding the lock, five seconds into the wait.
  t.clock.At(start + 5 * kSecond, [&] { living.Stop(); });
  FileLock lock = LockFile(t.files, dir.File("LogNow.TXT"));
  EXPECT_LE(t.clock.Now() - start, 7 * kSecond);
  EXPECT_NE(t.terminal.written.find(kWaiting), std::string::npos);
  UnlockFile(lock);
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"DEBUG.MUL"}));
}

// Thirty runs at once, each holding nine locks (more than a part's
// entries): every one has parts of its own and no entry is overwritten, so
// once they are all killed every lock file goes at once.
TEST(RunSlots, AnyNumberOfRunsEachWithMoreLocksThanAPartHoldsAreAllKnown) {
  LordDir dir;
  InDirectory here(dir.Dir());
  constexpr int kRuns = 30;
  constexpr int kLocks = kEntries + 1;
  std::vector<std::unique_ptr<OtherRun>> runs;
  for (int r = 0; r < kRuns; ++r) {
    std::vector<std::string> guarded;
    for (int l = 0; l < kLocks; ++l)
      guarded.push_back("MAIL" + std::to_string(r * kLocks + l) + ".DAT");
    runs.push_back(std::make_unique<OtherRun>(TakesLocks(dir, guarded), OtherRun::End::kStays));
  }
  EXPECT_GT(*FileSize(dir.File("YULDEN.DTJ")), PartOffset(kRuns * 2 - 1));
  // Every one of them living: its lock is waited for.
  {
    FakeRun t;
    FileLock lock =
        LockFile(t.files, dir.File("MAIL" + std::to_string(kLocks * 7 + kLocks - 1) + ".DAT"));
    EXPECT_TRUE(lock.TakenOver());
  }
  for (auto& run : runs) run->Stop();
  std::remove(dir.File("DEBUG.MUL").c_str());

  FakeRun t;
  const MonoNanos start = t.clock.Now();
  RecoverGoneRuns(t.files, dir.Dir());
  EXPECT_EQ(t.clock.Now(), start);
  const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
  EXPECT_EQ(log.size(), static_cast<std::size_t>(kRuns * kLocks - 1)) << dir.ReadFile("DEBUG.MUL");
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"DEBUG.MUL"}));
  EXPECT_TRUE(ReportJournal(dir.Dir()).goneLockFiles.empty());
}

// What proves a run gone, by what its line says and what this run is. The
// process table: 8 started at tick 500, 9 whose start cannot be read; a
// process of a run's number that started at another time took the number
// since (without kernel locks nothing else could tell).
TEST(RunSlots, ARunIsProvedGoneByItsLineOnlyWhereItsPartsLockCanTell) {
  const auto running = +[](long long process, long long started) {
    if (process == 8) return started == 0 || started == 500;
    return process == 9;
  };
  const RunIdentity self{"aaaa", "boot-now", "bbs", 100, true, 900};
  struct Case {
    const char* what;
    RunIdentity run;
    bool selfReach;
    GoneProof proof;
  };
  const Case cases[] = {
      {"this machine, an earlier boot",
       {"aaaa", "boot-before", "bbs", 100, false},
       true,
       GoneProof::kPartFree},
      {"this machine, this boot, a process that is no more",
       {"aaaa", "boot-now", "bbs", 7, false},
       false,
       GoneProof::kPartFree},
      {"this machine, this boot, a living process number (perhaps taken since)",
       {"aaaa", "boot-now", "bbs", 8, true},
       true,
       GoneProof::kKernelLockFree},
      {"this machine, this boot, a living process number, no kernel lock held",
       {"aaaa", "boot-now", "bbs", 8, false},
       true,
       GoneProof::kNothing},
      {"this machine, this boot, the living process that started with the run",
       {"aaaa", "boot-now", "bbs", 8, false, 500},
       true,
       GoneProof::kNothing},
      {"this machine, this boot, its number taken since by a process started later",
       {"aaaa", "boot-now", "bbs", 8, false, 499},
       true,
       GoneProof::kPartFree},
      {"the same where the run held a kernel lock",
       {"aaaa", "boot-now", "bbs", 8, true, 499},
       true,
       GoneProof::kPartFree},
      {"this machine, this boot, a living process whose start cannot be read",
       {"aaaa", "boot-now", "bbs", 9, false, 499},
       true,
       GoneProof::kNothing},
      {"this machine, this boot, this process number, started before",
       {"aaaa", "boot-now", "bbs", 100, false, 899},
       false,
       GoneProof::kPartFree},
      {"this machine, this boot, this process number",
       {"aaaa", "boot-now", "bbs", 100, true},
       true,
       GoneProof::kPartFree},
      {"another machine, both runs' locks reach every machine",
       {"bbbb", "boot-b", "bbs", 8, true},
       true,
       GoneProof::kKernelLockFree},
      {"another machine, a process number living here",
       {"bbbb", "boot-now", "bbs", 8, true, 499},
       true,
       GoneProof::kKernelLockFree},
      {"another machine whose locks stay on it",
       {"bbbb", "boot-b", "bbs", 7, false},
       true,
       GoneProof::kNothing},
      {"another machine, this run's locks stay here",
       {"bbbb", "boot-b", "bbs", 7, true},
       false,
       GoneProof::kNothing},
      {"another machine, neither run's locks reach",
       {"bbbb", "boot-b", "bbs", 7, false},
       false,
       GoneProof::kNothing},
  };
  for (const Case& c : cases) {
    RunIdentity asker = self;
    asker.locksReach = c.selfReach;
    EXPECT_EQ(WhatProvesGone(c.run, asker, running), c.proof) << c.what;
  }
}

// YULDEN.DTJ with one part, of `run`, naming the lock file of YULDEN.DTX,
// and then YULDEN.DTE's lock taken: the lock file goes `atOnce` (no wait,
// one line that it was left by a run that is gone) or after the waits (one
// line that it was taken over).
void ExpectLockFileOfRunGoes(const RunIdentity& run, bool atOnce) {
  LordDir dir;
  InDirectory here(dir.Dir());
  dir.WriteFile("YULDEN.DTX", "K\r\n");
  const std::optional<FileMark> mark = MarkOf(dir.File("YULDEN.DTX"));
  ASSERT_TRUE(mark);
  std::string part = EncodeRunLine(run);
  part += EncodeEntry({mark->device, mark->inode, mark->writtenNs, "YULDEN.DTX"});
  for (int i = 1; i < kEntries; ++i) part += kBlankEntry;
  part.resize(static_cast<std::size_t>(kPartHeadSize), '\0');
  dir.WriteFile("YULDEN.DTJ", JournalHeader() + part);

  FakeRun t;
  const MonoNanos start = t.clock.Now();
  FileLock lock = LockFile(t.files, dir.File("YULDEN.DTE"));
  EXPECT_EQ(lock.TakenOver(), !atOnce);
  if (atOnce) {
    EXPECT_EQ(t.clock.Now(), start);
  }
  UnlockFile(lock);
  const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
  ASSERT_EQ(log.size(), 1u) << dir.ReadFile("DEBUG.MUL");
  EXPECT_NE(log[0].find(atOnce ? " left by a run that is gone" : "Took over the lock file"),
            std::string::npos)
      << log[0];
}

// After a power cut or a kill: a lock file named in the part of a run of
// this machine's earlier boot goes at once, whoever may hold the part's
// bytes; so does one of another machine whose line says its kernel locks
// reach every machine (the test's directory is on a disk of this machine,
// where they do), with its part free. One of another machine whose locks
// stay on it is waited for.
TEST(RunSlots, ALockFileOfAnEarlierBootGoesAtOnceAndOneOfAnotherMachineIsWaitedFor) {
  enum class Run { kEarlierBoot, kOtherMachineLocksReach, kOtherMachineLocksStay };
  for (const Run run :
       {Run::kEarlierBoot, Run::kOtherMachineLocksReach, Run::kOtherMachineLocksStay}) {
    SCOPED_TRACE(run == Run::kEarlierBoot              ? "this machine, an earlier boot"
                 : run == Run::kOtherMachineLocksReach ? "another machine, its locks reach"
                                                       : "another machine, its locks stay on it");
    const MachineBoot& self = ThisMachineBoot();
    ExpectLockFileOfRunGoes(
        {run == Run::kEarlierBoot ? self.machine : "0000000000000000000000000000beef",
         "00000000-0000-0000-0000-000000000001", "bbs", self.process,
         run == Run::kOtherMachineLocksReach, self.started},
        run != Run::kOtherMachineLocksStay);
  }
}

// A run of this machine and boot whose line says no kernel lock of its
// reaches (as without kernel locks) and whose process number lives: taken
// since by a process that started at another time, the run is gone and its
// lock file goes at once; the process it names, living, is waited for.
TEST(RunSlots, ALockFileOfARunWhoseNumberAnotherProcessTookSinceGoesAtOnce) {
  const long long living = getppid();
  ASSERT_GT(ProcessStarted(living), 0);
  for (const bool takenSince : {true, false}) {
    SCOPED_TRACE(takenSince ? "its number taken since" : "its own process living");
    const MachineBoot& self = ThisMachineBoot();
    ExpectLockFileOfRunGoes({self.machine, self.boot, "bbs", living, false,
                             ProcessStarted(living) - (takenSince ? 1 : 0)},
                            takenSince);
  }
}

// A YULDEN.DTJ of the older format (no header) is set aside whole, once,
// and a new one made: nothing in it is acted on.
TEST(RunSlots, AFileOfAnOlderFormatIsSetAsideWholeOnce) {
  LordDir dir;
  InDirectory here(dir.Dir());
  std::string old = "RUN host boot 5";
  old.resize(127, ' ');
  old += "\nL 1 2 3 ../outside/victim.txt\n";
  old.resize(18432, '\0');
  old += std::string(64, '0') + "YULDEN PAYOUT 80 0123456789abcdef\n";
  dir.WriteFile("YULDEN.DTJ", old);

  FakeRun t;
  for (int visit = 0; visit < 2; ++visit) {
    FileLock lock = LockFile(t.files, dir.File("LogNow.TXT"));
    UnlockFile(lock);
  }
  const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
  ASSERT_EQ(log.size(), 1u) << dir.ReadFile("DEBUG.MUL");
  EXPECT_NE(log[0].find("is not of this program's format"), std::string::npos) << log[0];
  const std::string aside = "YULDEN.DTJ.set-aside-" + std::to_string(ThisMachineBoot().process);
  // As it was (its room taken when it was opened, as zeros after it).
  const std::string kept = dir.ReadFile(aside);
  EXPECT_TRUE(kept.substr(0, old.size()) == old);
  EXPECT_EQ(kept.find_first_not_of('\0', old.size()), std::string::npos);
  EXPECT_EQ(dir.ReadFile("YULDEN.DTJ").substr(0, kJournalHeaderSize), JournalHeader());
}

// A forged part (a lock entry naming LORD's player file, or a file outside)
// is set aside for the sysop and never acted on.
TEST(RunSlots, AForgedPartIsSetAsideAndNothingItNamesIsTouched) {
  LordDir dir;
  InDirectory here(dir.Dir());
  dir.WriteFile("Player.DaT", "players");
  { OtherRun killed(TakesLocks(dir, {"LogNow.TXT"}), OtherRun::End::kKilled); }
  std::string journal = dir.ReadFile("YULDEN.DTJ");
  const std::string entry = EncodeEntry({1, 2, 3, "LogNow.TXX"});
  const std::size_t at = static_cast<std::size_t>(PartOffset(0) + kEntriesAt + kEntrySize);
  journal.replace(at, entry.size(), Replace(entry, "LogNow.TXX", "Player.DaT"));
  dir.WriteFile("YULDEN.DTJ", journal);

  FakeRun t;
  RecoverGoneRuns(t.files, dir.Dir());
  EXPECT_EQ(dir.ReadFile("Player.DaT"), "players");
  EXPECT_TRUE(dir.Exists("LogNow.TXX"));  // named by a part that is set aside: waited for
  const std::vector<std::string> log = dir.ReadLines("DEBUG.MUL");
  ASSERT_EQ(log.size(), 1u) << dir.ReadFile("DEBUG.MUL");
  EXPECT_NE(log[0].find("Set aside part 0 of "), std::string::npos) << log[0];
  EXPECT_NE(dir.ReadFile("YULDEN.DTJ.set-aside").find("Player.DaT"), std::string::npos);
  // Never again: the part is free.
  RecoverGoneRuns(t.files, dir.Dir());
  EXPECT_EQ(dir.ReadLines("DEBUG.MUL").size(), 1u);
}

// A run whose kernel locks no other run sees, as on a mount whose locks
// stay on each machine: it waits for `startFd`, names `locks` lock files
// (a part more at each full one), tells `doneFd` and stays.

void ClaimParts(const LordDir& dir, int run, int locks);

[[noreturn]] void ClaimPartsAndStay(const LordDir& dir, int run, int locks, int startFd,
                                    int doneFd) {
  char c;
  while (read(startFd, &c, 1) < 0) {
  }
  // A process that took its identity from the test before the fork (a test
  // run before this one in the same process) cannot stand for a run.
  if (ThisMachineBoot().process != getpid()) {
    if (write(doneFd, "s", 1) != 1) _exit(1);
    _exit(0);
  }
  try {
    ClaimParts(dir, run, locks);
  } catch (...) {
    if (write(doneFd, "f", 1) != 1) _exit(1);
    _exit(1);
  }
  if (write(doneFd, "d", 1) != 1) _exit(1);
  for (;;) pause();
}

void ClaimParts(const LordDir& dir, int run, int locks) {
  auto* t = new FakeRun;
  auto* slots = new RunSlots(dir.Dir(), RunSlots::KernelLocks::kUnseenByOthers);
  std::vector<RunSlots::NewLock> notes;
  for (int l = 0; l < locks; ++l)
    notes.push_back({dir.File("MAIL" + std::to_string(run * 1000 + l) + ".DAX"),
                     {1, static_cast<unsigned long long>(run * 1000 + l + 1), 7}});
  // One at a time, as a run's lock files come: a part more at each full one.
  for (const RunSlots::NewLock& note : notes) slots->NoteLocks(t->files, {note});
}

// Forked runs, killed at the end of the scope however the test ends.
struct Forked {
  std::vector<pid_t> pids;
  ~Forked() {
    for (pid_t pid : pids) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(RunSlots, RunsWhoseKernelLocksAreUnseenNeverShareAPart) {
  LordDir dir;
  InDirectory here(dir.Dir());
  constexpr int kRuns = 8;
  constexpr int kLocks = 2 * kEntries + 1;  // three parts each
  int start[2], done[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(done), 0);
  Forked forked;
  std::vector<pid_t>& runs = forked.pids;
  for (int r = 0; r < kRuns; ++r) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(start[1]);
      ClaimPartsAndStay(dir, r, kLocks, start[0], done[1]);
    }
    runs.push_back(pid);
  }
  close(start[1]);  // all at once
  std::string said;
  char c;
  while (said.size() < kRuns && read(done[0], &c, 1) == 1) said += c;
  if (said.find('s') != std::string::npos)
    GTEST_SKIP() << "the test process's identity was asked before";
  ASSERT_EQ(said, std::string(kRuns, 'd'));

  // Every part of a run is claimed by a claim file holding its line, and
  // every run's entries are all there, in its own parts only.
  const std::string journal = dir.ReadFile("YULDEN.DTJ");
  std::map<long long, int> partsOf, entriesOf;
  for (int k = 0; PartOffset(k) < static_cast<long long>(journal.size()); ++k) {
    const PartImage image = DecodePart(std::string_view(journal).substr(
        static_cast<std::size_t>(PartOffset(k)), static_cast<std::size_t>(kPartHeadSize)));
    if (image.kind == PartImage::Kind::kFree) {
      EXPECT_FALSE(dir.Exists(ClaimFileName(k))) << k;
      continue;
    }
    ASSERT_EQ(image.kind, PartImage::Kind::kRun) << k << ": " << image.fault;
    EXPECT_FALSE(image.run.locksReach);
    ASSERT_TRUE(dir.Exists(ClaimFileName(k))) << k;
    EXPECT_EQ(DecodeRunLine(dir.ReadFile(ClaimFileName(k))), image.run) << k;
    const auto owner = std::find(runs.begin(), runs.end(), image.run.process);
    ASSERT_NE(owner, runs.end()) << k << " names process " << image.run.process;
    ++partsOf[image.run.process];
    for (const std::optional<LockEntry>& entry : image.entries) {
      if (!entry) continue;
      EXPECT_EQ(std::stoi(entry->name.substr(4)) / 1000, owner - runs.begin()) << entry->name;
      ++entriesOf[image.run.process];
    }
  }
  for (pid_t run : runs) {
    EXPECT_EQ(partsOf[run], 3) << run;
    EXPECT_EQ(entriesOf[run], kLocks) << run;
  }
  close(start[0]);
  close(done[0]);
  close(done[1]);
}

// A claim file whose run is proven gone (a killed run of this machine and
// boot, an earlier boot of this machine) is removed and its part taken
// again; one of a run of another machine stays, and its part with it, even
// after that run's lock was waited out.
TEST(RunSlots, AGoneRunsClaimFileGoesAndItsPartIsRetakenWhileAnotherMachinesStays) {
  LordDir dir;
  InDirectory here(dir.Dir());
  int start[2], done[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t killed = fork();
  ASSERT_GE(killed, 0);
  if (killed == 0) {
    close(start[1]);
    ClaimPartsAndStay(dir, 0, 1, start[0], done[1]);
  }
  Forked forked{{killed}};
  close(start[1]);
  char c;
  ASSERT_EQ(read(done[0], &c, 1), 1);
  if (c == 's') GTEST_SKIP() << "the test process's identity was asked before";
  ASSERT_EQ(c, 'd');
  kill(killed, SIGKILL);
  waitpid(killed, nullptr, 0);
  forked.pids.clear();
  close(start[0]);
  close(done[0]);
  close(done[1]);
  ASSERT_TRUE(dir.Exists("YULDEN.J0"));

  // Part 1: a living run of another machine. Part 2 reads free, but a run
  // of this machine's earlier boot made its claim file and went before it
  // wrote its line.
  const MachineBoot& self = ThisMachineBoot();
  const RunIdentity other{"0000000000000000000000000000beef", "boot-b", "bbs", 7, false, 1};
  const RunIdentity earlier{self.machine, "boot-before", "bbs", 5, false, 1};
  std::string journal = dir.ReadFile("YULDEN.DTJ");
  std::string part = EncodeRunLine(other) + EncodeEntry({1, 2, 3, "LogNow.TXX"});
  for (int i = 1; i < kEntries; ++i) part += kBlankEntry;
  journal.replace(static_cast<std::size_t>(PartOffset(1)), part.size(), part);
  dir.WriteFile("YULDEN.DTJ", journal);
  dir.WriteFile("YULDEN.J1", EncodeRunLine(other));
  dir.WriteFile("YULDEN.J2", EncodeRunLine(earlier));

  FakeRun t;
  {
    RunSlots slots(dir.Dir(), RunSlots::KernelLocks::kUnseenByOthers);
    slots.ClearGoneRuns(t.files);
    slots.NoteWaitedOut({1, 2, 3});
    slots.ClearGoneRuns(t.files);
    EXPECT_FALSE(dir.Exists("YULDEN.J0"));  // with the killed run's part
    std::vector<RunSlots::NewLock> notes;
    for (int l = 0; l <= kEntries; ++l)
      notes.push_back({dir.File("MAIL" + std::to_string(l) + ".DAX"),
                       {1, static_cast<unsigned long long>(l + 100), 7}});
    slots.NoteLocks(t.files, notes);  // two parts
    const std::string mine =
        EncodeRunLine({self.machine, self.boot, self.host, self.process, false, self.started});
    EXPECT_EQ(dir.ReadFile("YULDEN.J0"), mine);
    EXPECT_EQ(dir.ReadFile("YULDEN.J2"), mine);
    EXPECT_EQ(dir.ReadFile("YULDEN.J1"), EncodeRunLine(other));
    EXPECT_FALSE(dir.Exists("YULDEN.J3"));
  }
  // This run's claim files go with its parts; the other machine's stays.
  EXPECT_FALSE(dir.Exists("YULDEN.J0"));
  EXPECT_FALSE(dir.Exists("YULDEN.J2"));
  EXPECT_EQ(dir.ReadFile("YULDEN.J1"), EncodeRunLine(other));
  const PartImage kept = DecodePart(dir.ReadFile("YULDEN.DTJ")
                                        .substr(static_cast<std::size_t>(PartOffset(1)),
                                                static_cast<std::size_t>(kPartHeadSize)));
  EXPECT_EQ(kept.run, other);
  EXPECT_EQ(ReportJournal(dir.Dir()).goneLockFiles.size(), 0u);
}

// A claim file is removed only while it holds the bytes of the run found
// gone: one made since under its name by another run stays.
TEST(RunSlots, AClaimFileIsRemovedOnlyWhileItHoldsTheGoneRunsLine) {
  LordDir dir;
  dir.WriteFile("YULDEN.J4", "RUN a\n");
  EXPECT_FALSE(RemoveIfHolding(dir.File("YULDEN.J4"), "RUN b\n"));
  EXPECT_EQ(dir.ReadFile("YULDEN.J4"), "RUN a\n");
  EXPECT_TRUE(RemoveIfHolding(dir.File("YULDEN.J4"), "RUN a\n"));
  EXPECT_FALSE(dir.Exists("YULDEN.J4"));
  EXPECT_FALSE(RemoveIfHolding(dir.File("YULDEN.J4"), "RUN a\n"));
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{}));
}

// The parts a run read as free a moment ago may have changed since: a run
// that took one, committed a pay-out in it and was killed (its kernel lock
// gone with it) leaves a part that must never be written over.
TEST(RunSlots, APartTakenSinceItWasReadFreeKeepsTheKilledRunsPayOut) {
  LordDir dir;
  dir.WriteFile("LogNow.TXT", "old\r\n");
  FakeRun t;
  RunSlots& slots = t.held.SlotsIn(dir.Dir());
  slots.ClearGoneRuns(t.files);  // every part read, and free
  PayoutRecord record;
  record.playerNumber = 2;
  record.day = 46381;
  record.appends = {RecordAppend(AppendTarget(dir.File("LogNow.TXT")), 5, "news\r\n")};
  {
    OtherRun killed(
        [&] {
          // Kept to the process's end, which never unwinds.
          FakeRun& k = *new FakeRun;
          RunSlots& other = k.held.SlotsIn(dir.Dir());
          other.WriteRecord(other.OwnPart(k.files), record, {AppendMark::kNotStarted});
        },
        OtherRun::End::kKilled);
  }
  const std::string before = dir.ReadFile("YULDEN.DTJ");
  ASSERT_TRUE(
      DecodePart(std::string_view(before).substr(PartOffset(0), kPartHeadSize)).recordPending);
  EXPECT_NE(slots.OwnPart(t.files), 0);
  const std::string after = dir.ReadFile("YULDEN.DTJ");
  EXPECT_EQ(after.substr(static_cast<std::size_t>(PartOffset(0)), kPartSize),
            before.substr(static_cast<std::size_t>(PartOffset(0)), kPartSize));
}

}  // namespace
}  // namespace yulden
