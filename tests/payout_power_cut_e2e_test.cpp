// The power cut under each order in which the disk may have written back what
// the program wrote: the LORD directory lies on ext4 on a loop device; the
// program is held right after one of its closing unit's file changes, and
// the disk is copied as the machine finds it when the power comes back,
// once with LORD's files (the mail and the news) written back and not the
// program's own, once with the program's own (its journal and the stamps)
// and not LORD's. And the power cut 0 s and 10 s after a finished visit,
// after which LORD reads the mail before the player calls again (consumed,
// or cut back to the size it had before the visit: none). On each disk the player calls again:
// the day's gains are there once, and the caller never waits for a lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "tests/support/closing_unit.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/lord_mail.h"
#include "tests/support/power_cut.h"
#include "tests/support/program_run.h"
#include "tests/support/sanitized.h"

namespace yulden::e2e {
namespace {

constexpr int kSeed = 45000;
constexpr char kPresent = '3';  // gold and hitpoints: two gain notes
constexpr std::size_t kNotes = 2;
// More than the unit has file changes: a case beyond them has nothing to cut.
constexpr int kCutPoints = 56;

// Writes back the files of the LORD directory that are named (in any letter
// case), and nothing else of theirs.
void WriteBack(const LordDir& dir, const std::vector<std::string>& names) {
  for (const std::string& file : dir.FileNames()) {
    const std::string upper = UpperAscii(file);
    for (const std::string& name : names) {
      if (upper != name) continue;
      const int fd = ::open(dir.File(file).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
      }
    }
  }
}
const std::vector<std::string> kLordsFiles = {"MAIL0.DAT", "MAIL1.DAT", "LOGNOW.TXT"};
// YULDEN.DTJ is not in FileNames(), which leaves it out: it is synced by
// its path.
void WriteBackOwn(const LordDir& dir) {
  WriteBack(dir, {"YULDEN.DTE"});
  const int fd = ::open(dir.File(kRunsFile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

// The machine after the power came back with `image`; LORD does `action`
// to the mail; the player calls again. What is wrong, or empty.
std::string PowerComesBack(const std::string& image, const VisitRecord& cut, LordAction action) {
  DiskAfterTheCut back(image);
  MailLedger ledger(back.day);
  ledger.Act(action);
  std::string wrong;
  const VisitRecord second = AnnCallsAgain(back.day, 0, kSeed + 60, kPresent, wrong);
  wrong += NotOnceButOneInFlight(ledger.Tally(), {&cut, &second}, kNotes, /*lostAllowed=*/false);
  if (wrong.empty()) return "";
  return wrong + "\n  found after the cut: " + back.found.Describe() +
         "\n  e2fsck: " + back.disk.FsckReport();
}

// Which files the disk had written back when the power went.
enum class WriteBackOrder { kLordsFirst, kOwnFirst };

// A first visit held right after file change `at` of its closing unit, the
// files of `order` written back, the power cut, and the player's next visit
// on the disk that came back. What is wrong, or empty; `beyond` when the
// unit has fewer changes.
std::string CutAt(int at, WriteBackOrder order, bool& beyond) {
  VisitOnLoopDisk on(kSeed, kPresent);
  ProgramRun& run = on.run;
  VisitRecord& cut = on.visit;
  if (!cut.fault.empty()) return "the visit to be cut: " + cut.Describe();
  FileChangeStop stop(run.Pid(), {at});
  AnswerClosingMore(run, cut);
  if (!stop.WaitHeld()) {
    beyond = true;
    return run.Wait() == 0 ? "" : "the visit's exit code: " + run.Describe();
  }
  const std::string context =
      "\n  cut right after file change " + std::to_string(at) + " of:\n" + stop.Describe();
  if (order == WriteBackOrder::kLordsFirst)
    WriteBack(on.disk.Lord(), kLordsFiles);
  else
    WriteBackOwn(on.disk.Lord());
  const std::string image = on.disk.CutCopy();
  stop.Kill();
  if (run.Wait() != 128 + SIGKILL) return "the cut run was not killed" + context;
  const std::string wrong = PowerComesBack(image, cut, LordAction::kNone);
  return wrong.empty() ? "" : wrong + context;
}

class PayoutPowerCut : public ::testing::TestWithParam<int> {};

// The two orders side by side, each in a disk and a visit of its own.
TEST_P(PayoutPowerCut, EachWriteBackOrderPaysTheDayOnce) {
  if (std::string why = PowerCutUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const int at = GetParam();
  std::string faults[2];
  bool beyond[2] = {false, false};
  std::thread lords([&] { faults[0] = CutAt(at, WriteBackOrder::kLordsFirst, beyond[0]); });
  std::thread own([&] { faults[1] = CutAt(at, WriteBackOrder::kOwnFirst, beyond[1]); });
  lords.join();
  own.join();
  EXPECT_EQ(faults[0], "") << "LORD's files written back, not the program's own";
  EXPECT_EQ(faults[1], "") << "the program's own files written back, not LORD's";
  if (beyond[0] && beyond[1]) GTEST_SKIP() << "the unit has fewer file changes than " << at;
}

INSTANTIATE_TEST_SUITE_P(AtEachFileChange, PayoutPowerCut,
                         ::testing::Range(1, kCutPoints + 1, kSampleStep));

// A finished visit, the power cut 0 s or 10 s after its end, LORD reading
// the mail on the disk that came back, and the player calling again.
class PowerCutAfterTheVisit : public ::testing::TestWithParam<std::tuple<int, LordAction>> {};

TEST_P(PowerCutAfterTheVisit, LordReadingTheMailBeforeTheNextRunGetsNothingTwice) {
  if (std::string why = LoopDisk::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const auto [seconds, action] = GetParam();
  VisitOnLoopDisk on(kSeed, kPresent);
  VisitRecord& visit = on.visit;
  ASSERT_TRUE(visit.fault.empty()) << visit.Describe();
  AnswerClosingMore(on.run, visit);
  ASSERT_EQ(on.run.Wait(), 0) << on.run.Describe();
  visit.exitCode = 0;
  // The machine runs on for a while; nothing is synced by the test.
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const std::string image = on.disk.CutCopy();
  EXPECT_EQ(PowerComesBack(image, visit, action), "")
      << "the power cut " << seconds << " s after the visit's end, then LORD "
      << LordActionName(action);
}

INSTANTIATE_TEST_SUITE_P(Cuts, PowerCutAfterTheVisit,
                         ::testing::Combine(::testing::Values(0, 10),
                                            ::testing::Values(LordAction::kConsume,
                                                              LordAction::kTruncate)),
                         [](const ::testing::TestParamInfo<std::tuple<int, LordAction>>& named) {
                           return std::to_string(std::get<0>(named.param)) + "sThen" +
                                  LordActionName(std::get<1>(named.param));
                         });

}  // namespace
}  // namespace yulden::e2e
