// The recovery itself killed at each of its system calls: a first visit is
// killed right after its pay-out's commit; the next run, the same player
// again, is killed by strace as one of its calls begins, from its start to
// its first look at PLAYER.DAT (the finishing of the pay-out that the first
// left, and the clearing of its lock files); then a third run. The day is
// paid once whatever the cut, no lock file is left, and the third run never
// waits for a lock.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "tests/payout_recovery_case.h"
#include "tests/support/bounded_jobs.h"
#include "tests/support/closing_unit.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/lord_mail.h"
#include "tests/support/program_run.h"
#include "tests/support/sanitized.h"
#include "tests/support/syscall_trace.h"
#include "tests/support/unit_trace.h"

namespace yulden::e2e {
namespace {

using namespace recovery_case;
constexpr std::size_t kAtOnce = 10;  // cases of a shard at a time
// The recovery's calls in two phases, each dealt out to shards: before its
// first append (reading the record, clearing the lock files of the run that
// is gone, taking the locks), and from it on (the appends, their syncs and
// marks, the stamp, the clear, the releases).
enum Phase { kBeforeItsAppends, kFromItsFirstAppend };
constexpr int kShards[] = {4, 2};
const char* const kPhaseNames[] = {"BeforeItsAppends", "FromItsFirstAppend"};

// Ann's first visit in `dir`, killed right after its commit, file change
// `commit` of its closing unit.
VisitRecord KilledAfterCommit(const AnnAndBobDay& day, int commit, std::string& fault) {
  ProgramRun run(day.dir, day.Node(0, kSeed));
  FirstVisitCaller caller(run);
  VisitRecord visit = FirstVisitToClosingMore(run, caller, kPresent, day.ann);
  if (!visit.fault.empty()) {
    fault = "the first visit: " + visit.Describe();
    return visit;
  }
  FileChangeStop stop(run.Pid(), {commit});
  AnswerClosingMore(run, visit);
  if (!stop.WaitHeld()) {
    fault = "the first visit ended before its commit:\n" + stop.Describe();
    return visit;
  }
  stop.Kill();
  if (run.Wait() != 128 + SIGKILL) fault = "the first visit was not killed";
  return visit;
}

// The next visit of Ann's, under strace, cut as `cut` names.
int CutRecovery(const AnnAndBobDay& day, const std::string& trace,
                const std::optional<SyscallCut>& cut) {
  RunOptions options = day.Node(1, kSeed + 60);
  options.wrapper = StraceWrapper(trace, cut);
  ProgramRun run(day.dir, options);
  std::mt19937 choices(2);
  const VisitRecord v = WalkVisit(run, choices, {}, Timeout{120'000}, kPresent - '0');
  return v.exitCode;
}

// The recovery's calls in the program's own process, as a traced run of
// them finds them: those that touch the LORD directory before PLAYER.DAT.
std::vector<TracedCall> RecoveryCalls(int commit, std::string& fault) {
  LordDir dir, scratch;
  AnnAndBobDay day(dir);
  KilledAfterCommit(day, commit, fault);
  if (!fault.empty()) return {};
  const std::string trace = scratch.File("trace");
  if (int code = CutRecovery(day, trace, std::nullopt); code != 0) {
    fault = "the traced recovery's exit code " + std::to_string(code);
    return {};
  }
  std::vector<TracedCall> all = ReadTrace(trace, dir.Path()), calls;
  for (const TracedCall& c : all) {
    if (c.pid != all.front().pid || !c.TouchesDir()) continue;
    bool player = false;
    for (const std::string& f : c.files) player = player || UpperAscii(f) == "PLAYER.DAT";
    if (player) break;
    calls.push_back(c);
  }
  if (calls.empty()) fault = "the traced recovery touched nothing before PLAYER.DAT";
  return calls;
}

// Killed at `target`, then a third run. What is wrong, or empty; `missed`
// when the cut run was not killed (the call did not come), `setUp` when the
// first visit went wrong.
std::string KillThenThird(int commit, const TracedCall& target, bool& missed, bool& setUp) {
  LordDir dir, scratch;
  AnnAndBobDay day(dir);
  std::string fault;
  const VisitRecord first = KilledAfterCommit(day, commit, fault);
  setUp = !fault.empty();
  if (setUp) return fault;
  const int code = CutRecovery(day, scratch.File("trace"), SyscallCut{target.name, target.ordinal});
  if (code != 128 + SIGKILL) {
    missed = true;
    return "";
  }
  std::string wrong;
  const VisitRecord last = AnnCallsAgain(day, 2, kSeed + 120, kPresent, wrong);
  MailLedger ledger(day);
  wrong += NotOnceButOneInFlight(ledger.Tally(), {&first, &last}, kNotes, /*lostAllowed=*/false);
  return wrong;
}

bool IsAppendTarget(const std::string& file) {
  const std::string name = UpperAscii(file);
  return name == "LOGNOW.TXT" || (name.rfind("MAIL", 0) == 0 && name.size() > 8 &&
                                  name.compare(name.size() - 4, 4, ".DAT") == 0);
}

// Where the recovery's first append is among its calls.
std::size_t FirstAppend(const std::vector<TracedCall>& calls) {
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i].name.find("write") != std::string::npos)
      for (const std::string& f : calls[i].files)
        if (IsAppendTarget(f)) return i;
  return calls.size();
}

class RecoveryKilled : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RecoveryKilled, AtEachOfItsCallsThenAThirdRunPaysTheDayOnce) {
  if (std::string why = FileChangeStop::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_FALSE(StracePath().empty()) << "strace is not installed (scripts/deps test installs it)";
  const auto [phase, shard] = GetParam();
  const UnitTrace unit = TraceClosingUnit(kSeed, kPresent);
  ASSERT_TRUE(unit.fault.empty()) << unit.fault;
  std::string fault;
  const std::vector<TracedCall> calls = RecoveryCalls(unit.commit, fault);
  ASSERT_TRUE(fault.empty()) << fault;
  const std::size_t split = FirstAppend(calls);
  ASSERT_LT(split, calls.size()) << "the traced recovery made no append";
  const std::size_t from = phase == kBeforeItsAppends ? 0 : split;
  const std::size_t to = phase == kBeforeItsAppends ? split : calls.size();
  std::vector<const TracedCall*> mine;
  for (std::size_t i = from; i < to; ++i)
    if (static_cast<int>(i - from) % (kShards[phase] * kSampleStep) == shard)
      mine.push_back(&calls[i]);
  std::vector<std::string> faults(mine.size());
  std::vector<char> missed(mine.size(), 0);
  RunJobs(mine.size(), kAtOnce, [&](std::size_t i) {
    // A case whose first visit did not come to its commit (the machine too
    // busy for its screens) is made again: it tells nothing of the recovery.
    for (int attempt = 0; attempt < 3; ++attempt) {
      bool m = false, setUp = false;
      faults[i] = KillThenThird(unit.commit, *mine[i], m, setUp);
      missed[i] = m;
      if (!setUp) break;
    }
  });
  int failed = 0, misses = 0;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    misses += missed[i];
    if (faults[i].empty()) continue;
    ++failed;
    ADD_FAILURE() << "the recovery killed at " << mine[i]->name << " #" << mine[i]->ordinal << " ("
                  << mine[i]->text.substr(0, 160) << "):" << faults[i];
  }
  std::printf("recovery kills (%s, shard %d of %d): %zu of its %zu calls, %d not met, %d failed\n",
              kPhaseNames[phase], shard, kShards[phase], mine.size(), calls.size(), misses, failed);
}

std::string ShardName(const ::testing::TestParamInfo<std::tuple<int, int>>& named) {
  return std::string(kPhaseNames[std::get<0>(named.param)]) + "_Shard" +
         std::to_string(std::get<1>(named.param));
}

INSTANTIATE_TEST_SUITE_P(Shards, RecoveryKilled,
                         ::testing::Combine(::testing::Values(kBeforeItsAppends),
                                            ::testing::Range(0, 4)),
                         ShardName);
INSTANTIATE_TEST_SUITE_P(AppendShards, RecoveryKilled,
                         ::testing::Combine(::testing::Values(kFromItsFirstAppend),
                                            ::testing::Range(0, 2)),
                         ShardName);

}  // namespace
}  // namespace yulden::e2e
