// A first visit killed inside its closing unit, and then LORD at work on the
// mail files before the next run finds what the killed run left: a player
// reads the mail (the file consumed, cut to nothing, written anew shorter,
// overwritten at the same size), LORD appends a line of its own or moves a
// copy over the file (a new inode); the mail files were there before the
// visit, or not. One case per file change of the unit from its commit on,
// for each of these. Whatever LORD did, the next run delivers nothing twice
// and loses nothing but, at most, the one append in flight at the kill, and
// then says so in DEBUG.MUL; it leaves no lock file and never waits for one.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/payout_recovery_case.h"
#include "tests/support/bounded_jobs.h"
#include "tests/support/closing_unit.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/lord_mail.h"
#include "tests/support/program_run.h"
#include "tests/support/sanitized.h"
#include "tests/support/unit_trace.h"

namespace yulden::e2e {
namespace {

using namespace recovery_case;
constexpr std::size_t kAtOnce = 12;  // cases of a shard at a time
const std::string kSetUpFault = "the visit to be killed: ";

// The first visit, killed right after file change `at` of its closing unit
// (or run to its end when the unit has fewer); LORD's `action` on the mail
// files; the next visit of the same player. What is wrong, or empty.
std::string KilledThenLordThenNext(bool mailBefore, LordAction action, int at) {
  LordDir dir;
  AnnAndBobDay day(dir);
  if (mailBefore) {
    dir.WriteLines("MAIL0.DAT", {kLordsLine});
    dir.WriteLines("Mail1.DAT", {kLordsLine});
  }
  ProgramRun run(dir, day.Node(0, kSeed));
  FirstVisitCaller caller(run);
  VisitRecord cut = FirstVisitToClosingMore(run, caller, kPresent, day.ann);
  if (!cut.fault.empty()) return kSetUpFault + cut.Describe();
  std::string held;
  // Killed, the run may have had one append in flight (about to be made,
  // or made and not yet marked): that one may be lost, but only with a word
  // in DEBUG.MUL.
  bool inFlight = false;
  {
    FileChangeStop stop(run.Pid(), {at});
    AnswerClosingMore(run, cut);
    if (stop.WaitHeld()) {
      held = stop.Calls().back().name + " " + stop.Calls().back().path;
      inFlight = true;
      stop.Kill();
    }
  }
  const int killed = run.Wait();
  if (killed != (held.empty() ? 0 : 128 + SIGKILL))
    return "the killed run's exit code " + std::to_string(killed) + "\n" + run.Describe();

  MailLedger ledger(day);
  ledger.Act(action);

  std::string wrong;
  const VisitRecord second = AnnCallsAgain(day, 1, kSeed + 60, kPresent, wrong);
  wrong += NotOnceButOneInFlight(ledger.Tally(), {&cut, &second}, kNotes, inFlight);
  if (wrong.empty()) return "";
  return (held.empty() ? std::string("run to its end") : "killed after " + held) + wrong;
}

class LordBetweenKillAndRecovery : public ::testing::TestWithParam<std::tuple<bool, LordAction>> {};

TEST_P(LordBetweenKillAndRecovery, NothingTwiceNothingLostButTheAppendInFlight) {
  if (std::string why = FileChangeStop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const auto [mailBefore, action] = GetParam();
  const UnitTrace unit =
      TraceClosingUnit(kSeed, kPresent, [mailBefore = mailBefore](const LordDir& dir) {
        if (!mailBefore) return;
        dir.WriteLines("MAIL0.DAT", {kLordsLine});
        dir.WriteLines("Mail1.DAT", {kLordsLine});
      });
  ASSERT_TRUE(unit.fault.empty()) << unit.fault;
  // From the change before the commit's sync (the record written) to the
  // unit's last change.
  const int first = unit.commit - 1, last = static_cast<int>(unit.calls.size());
  std::vector<int> points;
  for (int at = first; at <= last; at += kSampleStep) points.push_back(at);
  std::vector<std::string> faults(points.size());
  RunJobs(faults.size(), kAtOnce, [&](std::size_t i) {
    // A case whose visit did not come to its closing scene (the machine too
    // busy for its screens) is made again: it tells nothing of the recovery.
    for (int attempt = 0; attempt < 3; ++attempt) {
      faults[i] = KilledThenLordThenNext(mailBefore, action, points[i]);
      if (faults[i].rfind(kSetUpFault, 0) != 0) break;
    }
  });
  int failed = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const int at = points[i];
    const std::string& fault = faults[i];
    if (fault.empty()) continue;
    ++failed;
    ADD_FAILURE() << "killed at file change " << at << " of the unit, then LORD "
                  << LordActionName(action) << " (mail files " << (mailBefore ? "there" : "absent")
                  << " before the visit): " << fault;
  }
  std::printf(
      "LORD %s, mail %s before: %zu kill points (changes %d to %d of the unit%s), %d failed\n",
      LordActionName(action), mailBefore ? "there" : "absent", points.size(), first, last,
      kSampleStep > 1 ? ", every third" : "", failed);
  if (failed > 0) std::printf("the unit's file changes:\n%s", unit.describe.c_str());
}

using LordCase = std::tuple<bool, LordAction>;

std::string LordCaseName(const ::testing::TestParamInfo<LordCase>& named) {
  return std::string(LordActionName(std::get<1>(named.param))) +
         (std::get<0>(named.param) ? "_MailThereBefore" : "_MailAbsentBefore");
}

// Every action on mail that was there before the visit or not.
INSTANTIATE_TEST_SUITE_P(Actions, LordBetweenKillAndRecovery,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::ValuesIn(AllLordActions())),
                         LordCaseName);

}  // namespace
}  // namespace yulden::e2e
