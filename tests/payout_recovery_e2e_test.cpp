// A first visit killed inside its closing unit, and then LORD at work on the
// mail files before the next run finds what the killed run left: a player
// reads the mail (the file consumed, cut to nothing, written anew shorter,
// overwritten at the same size), LORD appends a line of its own or moves a
// copy over the file (a new inode); the mail files were there before the
// visit, or not. One case per file change of the unit from its commit on,
// for each of these. Whatever LORD did, the next run delivers nothing twice
// and loses nothing but, at most, the one append in flight at the kill (none
// is when the kill came right after a change of the program's journal), and
// says so in DEBUG.MUL; it leaves no lock file and never waits for one.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/closing_unit.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/lord_mail.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {

// The draws of the killed visit (TzForSeed) and the blue present: gold and
// hitpoints, two gain notes.
constexpr int kSeed = 45000;
constexpr char kPresent = '3';
constexpr std::size_t kNotes = 2;
const std::string kWaiting = "Waiting for file access";

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The file changes of one whole closing unit, and where its commit is: the
// first sync of the program's own journal.
struct Unit {
  std::vector<FileChangeStop::Call> calls;
  int commit = 0;  // its number among them, from 1
  std::string describe, fault;
};

Unit TraceUnit(bool mailBefore) {
  Unit unit;
  LordDir dir;
  AnnAndBobDay day(dir);
  if (mailBefore) {
    dir.WriteLines("MAIL0.DAT", {kLordsLine});
    dir.WriteLines("Mail1.DAT", {kLordsLine});
  }
  ProgramRun run(dir, day.Node(0, kSeed));
  FirstVisitCaller caller(run);
  VisitRecord visit = FirstVisitToClosingMore(run, caller, kPresent, day.ann);
  if (!visit.fault.empty()) {
    unit.fault = visit.Describe();
    return unit;
  }
  FileChangeStop watch(run.Pid(), {});
  AnswerClosingMore(run, visit);
  if (run.Wait() != 0) unit.fault = run.Describe();
  watch.WaitEnded();
  unit.calls = watch.Calls();
  unit.describe = watch.Describe();
  for (std::size_t i = 0; i < unit.calls.size() && unit.commit == 0; ++i)
    if (unit.calls[i].name.find("sync") != std::string::npos &&
        EndsWith(Upper(unit.calls[i].path), "/" + Upper(kRunsFile)))
      unit.commit = static_cast<int>(i) + 1;
  if (unit.commit == 0) unit.fault = "no sync of " + std::string(kRunsFile) + ":\n" + unit.describe;
  return unit;
}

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
  if (!cut.fault.empty()) return "the visit to be killed: " + cut.Describe();
  std::string held;
  // An append is in flight when the run was held at a change of anything
  // but its own journal (an append made and not yet marked, or about to be):
  // right after a change of the journal (the commit, a mark, the clear),
  // every append is known to be made or not.
  bool inFlight = false;
  {
    FileChangeStop stop(run.Pid(), {at});
    AnswerClosingMore(run, cut);
    if (stop.WaitHeld()) {
      held = stop.Calls().back().name + " " + stop.Calls().back().path;
      inFlight = !EndsWith(Upper(stop.Calls().back().path), "/" + Upper(kRunsFile));
      stop.Kill();
    }
  }
  const int killed = run.Wait();
  if (killed != (held.empty() ? 0 : 128 + SIGKILL))
    return "the killed run's exit code " + std::to_string(killed) + "\n" + run.Describe();

  MailLedger ledger(day);
  ledger.Act(action);

  ProgramRun next(dir, day.Node(1, kSeed + 60));
  std::mt19937 choices(static_cast<std::uint32_t>(at));
  const VisitRecord second = WalkVisit(next, choices, {}, Timeout{120'000}, kPresent - '0');
  std::string wrong;
  if (second.exitCode != 0 || !second.fault.empty())
    wrong += "\n  the next visit: " + second.Describe() + next.Describe();
  if (next.CallerText().find(kWaiting) != std::string::npos ||
      next.LocalOutput().find(kWaiting) != std::string::npos)
    wrong += "\n  the next visit waited for a lock";
  wrong += NotOnceButOneInFlight(ledger.Tally(), {&cut, &second}, kNotes, inFlight);
  if (wrong.empty()) return "";
  return (held.empty() ? std::string("run to its end") : "killed after " + held) + wrong;
}

class LordBetweenKillAndRecovery
    : public ::testing::TestWithParam<std::tuple<bool, LordAction>> {};

TEST_P(LordBetweenKillAndRecovery, NothingTwiceNothingLostButTheAppendInFlight) {
  if (std::string why = FileChangeStop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const auto [mailBefore, action] = GetParam();
  const Unit unit = TraceUnit(mailBefore);
  ASSERT_TRUE(unit.fault.empty()) << unit.fault;
  // From the change before the commit's sync (the record written) to the
  // unit's last change.
  const int first = unit.commit - 1, last = static_cast<int>(unit.calls.size());
  std::vector<std::string> faults(static_cast<std::size_t>(last - first + 1));
  std::vector<std::thread> threads;
  for (int at = first; at <= last; ++at)
    threads.emplace_back([&, at] {
      faults[static_cast<std::size_t>(at - first)] = KilledThenLordThenNext(mailBefore, action, at);
    });
  for (std::thread& t : threads) t.join();
  int failed = 0;
  for (int at = first; at <= last; ++at) {
    const std::string& fault = faults[static_cast<std::size_t>(at - first)];
    if (fault.empty()) continue;
    ++failed;
    ADD_FAILURE() << "killed at file change " << at << " of the unit, then LORD "
                  << LordActionName(action) << " (mail files " << (mailBefore ? "there" : "absent")
                  << " before the visit): " << fault;
  }
  std::printf("LORD %s, mail %s before: %d kill points (changes %d to %d of the unit), %d failed\n",
              LordActionName(action), mailBefore ? "there" : "absent", last - first + 1, first,
              last, failed);
  if (failed > 0) std::printf("the unit's file changes:\n%s", unit.describe.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Actions, LordBetweenKillAndRecovery,
    ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(AllLordActions())),
    [](const ::testing::TestParamInfo<std::tuple<bool, LordAction>>& named) {
      return std::string(LordActionName(std::get<1>(named.param))) +
             (std::get<0>(named.param) ? "_MailThereBefore" : "_MailAbsentBefore");
    });

}  // namespace
}  // namespace yulden::e2e
