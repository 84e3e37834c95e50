/*
 * Records the file changes a program makes while it closes a visit, and finds the commit among
 * them. TraceClosingUnit plays the visit up to the closing prompt and only then attaches the
 * watch, so that earlier changes are not counted; it then answers, waits for the end and hands the
 * calls to CommitOf.
 */
#include "tests/support/unit_trace.h"

#include <cctype>

#include "base/text.h"
#include "tests/support/closing_unit.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {

std::string UpperName(const std::string& path) {
  return UpperAscii(path.substr(path.find_last_of('/') + 1));
}

// The size test asks for at least one character between MAIL and .DAT: MAIL1.DAT (9) passes,
// MAIL.DAT (8) does not.
bool IsAppendTarget(const std::string& path) {
  const std::string name = UpperName(path);
  return name == "LOGNOW.TXT" || (name.rfind("MAIL", 0) == 0 && name.size() > 8 &&
                                  name.compare(name.size() - 4, 4, ".DAT") == 0);
}

}  // namespace

// Each journal sync replaces the one before it until the first append returns the latest: journal
// sync, journal write, journal sync, LOGNOW.TXT write gives 3. Without an append the result is 0,
// whatever was synced.
int CommitOf(const std::vector<FileChangeStop::Call>& calls) {
  int commit = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const FileChangeStop::Call& c = calls[i];
    if (c.name.find("write") != std::string::npos && IsAppendTarget(c.path)) return commit;
    if (c.name.find("sync") != std::string::npos && UpperName(c.path) == kRunsFile)
      commit = static_cast<int>(i) + 1;
  }
  return 0;
}

UnitTrace TraceClosingUnit(int seed, char present,
                           const std::function<void(const LordDir&)>& prepare) {
  UnitTrace unit;
  LordDir dir;
  AnnAndBobDay day(dir);
  if (prepare) prepare(dir);
  ProgramRun run(dir, day.Node(0, seed));
  FirstVisitCaller caller(run);
  VisitRecord visit = FirstVisitToClosingMore(run, caller, present, day.ann);
  if (!visit.fault.empty()) {
    unit.fault = "the traced visit: " + visit.Describe();
    return unit;
  }
  FileChangeStop watch(run.Pid(), {});
  AnswerClosingMore(run, visit);
  if (run.Wait() != 0) unit.fault = "the traced visit: " + run.Describe();
  watch.WaitEnded();
  unit.calls = watch.Calls();
  unit.describe = watch.Describe();
  unit.commit = CommitOf(unit.calls);
  if (unit.commit == 0 && unit.fault.empty())
    unit.fault =
        "no sync of " + std::string(kRunsFile) + " before the first append:\n" + unit.describe;
  return unit;
}

}  // namespace yulden::e2e
