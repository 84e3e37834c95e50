// Every system call of a first visit that touches the LORD directory, cut in
// turn: strace kills the program as the call begins, or fails the call with
// EIO or with ENOSPC. Then the same player calls in again the same day, as a
// plain run. Whatever the cut, the day's event is paid exactly once: one
// present in the friend's mail, one exchange entry in the news, one set of
// gain notes in the player's mail, today's stamp; no lock file is left, no
// file holds half a line, and the second visit never waits for a lock that
// the cut run left.
//
// The calls are those of one traced first visit, and a cut names a call as
// strace's when= counts it: the n-th call of that name in the process, of
// whatever file. So that the count means the same call in every run, the
// random draws are fixed through TZ (the program seeds its generator with
// the local second of the day at its start), and the caller types every key
// ahead: a caller who answers each screen when it arrives ends the tree
// scene's twinkling, a draw per pass, at a moment that varies, and every
// draw after it would vary too. Each cut run's trace is checked against the
// traced visit up to the cut, and a run's draws count as the seed's only when
// its first byte to the caller came within the second its TZ was made for
// (runs start one at a time for that); a case that missed either way is made
// again. Another process takes the process number of a cut run that left
// its part in YULDEN.DTJ (killed, or with a pay-out pending), where this
// machine lets a test choose it, for the whole second visit: on a busy
// machine the numbers go round within seconds, and a run that is gone must
// not be waited for, nor its pay-out left unfinished, because its number
// lives.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/text.h"
#include "hostfiles/journal_layout.h"
#include "tests/support/event_audit.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/sanitized.h"
#include "tests/support/syscall_trace.h"

namespace yulden::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The cases are dealt out to this many tests, each running its own at once:
// the build sets the number from the cores the tests have.
#ifndef YULDEN_TEST_SHARDS
#define YULDEN_TEST_SHARDS 8
#endif
constexpr int kShards = YULDEN_TEST_SHARDS;
// Under the sanitizers a traced run costs a second of CPU time and more: a
// shard takes every sixth of its cases, the whole matrix being the ordinary
// build's.
constexpr int kSample = kSanitized ? 6 : 1;
constexpr int kCaller = 0;  // the player who calls in, on node 1
constexpr int kNode = 1;
const std::vector<std::string> kNames = {"`2Ann`00", "`@Bob`01", "`2Cid`02",       "`@Dot`03",
                                         "`2Eve`04", "`@Fay`05", "Deleted Account"};
// Days from 30 December 1899, LORD's day 0, to 1 January 1970.
constexpr long long kUnixDayZero = 25569;
// A run that hangs is ended after this; a lock another run left may be
// waited for half a minute and more before it is taken over.
constexpr Timeout kRunGuard{120'000};

// One first visit's draws and choice. The seed is the local second of the
// day at the program's start; the first with and the first without the
// praise of the day are kept here, and a seed whose praise no longer comes
// out as named (the draws changed) is replaced by the next one that does.
struct Variant {
  const char* name;
  std::uint32_t seed;
  char present;
  bool praised;
};
const Variant kVariants[] = {{"Present3", 40000, '3', false},
                             {"Present7Praised", 40008, '7', true}};

// The keys of a first visit, all typed ahead: the evening's three <MORE>s
// (the third takes a key of the single-key prompt's set), E at the wake-up
// menu, the stocking's <MORE>, the present, the opened present's <MORE>, the
// key that ends the twinkling and the closing scene's <MORE>. A repeat visit
// takes the first two: the refusal's key and the closing <MORE>.
std::string KeysAhead(char present) { return std::string("xx E ") + present + " xx"; }

long long UtcSecond() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// A POSIX TZ under which it is now the second `second` of the day `day`
// (days since 1970), taken early in a second as the program's clock reads
// it; `taken` is that UTC second.
std::string TzAt(long long day, std::uint32_t second, long long& taken) {
  taken = EarlyInASecond(Timeout{400});
  // West of Greenwich is positive: local time is UTC less the offset.
  const long long west = taken - day * 86400 - second;
  const long long a = std::llabs(west);
  char text[48];
  std::snprintf(text, sizeof text, "YUL%c%02lld:%02lld:%02lld", west < 0 ? '-' : '+', a / 3600,
                a / 60 % 60, a % 60);
  return text;
}

// A LORD directory as installed, the caller's drop file written and the
// program file linked in.
void SetUp(const LordDir& dir) {
  dir.WritePlayers(kNames);
  std::string records;
  for (int i = 0; i < 500; ++i) records += std::string("\xf9\x88\0\0", 4);  // 1996
  dir.WriteFile("YULDEN.DTE", records);
  std::error_code ec;
  fs::create_hard_link(YULDEN_BIN, dir.File("yulden"), ec);
  if (ec) fs::copy_file(YULDEN_BIN, dir.File("yulden"), fs::copy_options::overwrite_existing);
}

struct RunResult {
  int exitCode = -1;
  // The program read the clock in the second the TZ was made for: its first
  // byte to the caller, which comes after that, came within it.
  bool seedProven = false;
  bool spoke = false;  // it sent the caller anything at all
  std::string callerText;
  std::string describe;
};

// Runs start one at a time in a process, each until its first byte to the
// caller, so that none is slowed past its second by the others' starts.
std::mutex startGate;

// One visit of the caller, every key typed ahead, under `wrapper` when it
// is given, with the variant's seed.
RunResult Visit(const LordDir& dir, const Variant& v, long long day,
                std::vector<std::string> wrapper = {}) {
  RunOptions options = CallsIn(dir, kNode, kCaller, kNames[kCaller]);
  options.programInPlace = true;
  options.wrapper = std::move(wrapper);
  if (!options.wrapper.empty()) {
    // LeakSanitizer cannot stop a traced program to look for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
  }
  RunResult result;
  std::unique_lock<std::mutex> gate(startGate);
  long long taken = 0;
  options.env.push_back("TZ=" + TzAt(day, v.seed, taken));
  ProgramRun run(dir, options);
  run.SendKeys(KeysAhead(v.present));
  auto started = [&run](const VtermScreen&) { return !run.CallerBytes().empty(); };
  // A start that waits (for a lock, say) holds up the others a second at most.
  bool spoke = run.ReadUntil(started, Timeout{1000});
  gate.unlock();
  if (!spoke) spoke = run.ReadUntil(started, kRunGuard);
  result.spoke = spoke;
  result.seedProven = spoke && UtcSecond() == taken;
  result.exitCode = run.Wait(kRunGuard);
  result.callerText = run.CallerText();
  if (result.exitCode != 0) result.describe = run.Describe();
  return result;
}

// What a first visit of the variant writes, from one traced visit to its end.
struct Reference {
  Variant variant;
  long long day = 0;  // days since 1970, local in every run's TZ
  std::vector<TracedCall> calls;
  std::string friendMailName;  // upper case
  std::string friendMail, ownMail, stamps;
  std::string exchangeEntry;
  std::size_t gainNotes = 0;
  std::string fault;         // when the visit is no reference
  bool unproven = false;     // its seed was not proven: it may be traced again
  bool otherPraise = false;  // the one fault: the praise did not come out as named
};

const char* kFarewell = "Escorting you back to Other Places on ";

Reference TraceVisit(const Variant& v, long long day) {
  Reference ref;
  ref.variant = v;
  ref.day = day;
  LordDir dir, scratch;
  SetUp(dir);
  const std::string trace = scratch.File("trace");
  const RunResult run = Visit(dir, v, day, StraceWrapper(trace));
  ref.calls = ReadTrace(trace, dir.Path());
  auto fail = [&](const std::string& what) {
    ref.fault = "the traced visit (seed " + std::to_string(v.seed) + "): " + what;
    return ref;
  };
  if (!run.seedProven) {
    ref.unproven = true;
    return fail("started too late in its second");
  }
  if (run.exitCode != 0 || run.callerText.find(kFarewell) == std::string::npos)
    return fail("exit code " + std::to_string(run.exitCode) + "\n" + run.describe);
  if (ref.calls.empty()) return fail("no trace");
  std::vector<std::string> faults;
  int exchanges = 0, praises = 0;
  for (const std::vector<std::string>& entry : SplitNews(dir.ReadLines("LogNow.TXT"), faults)) {
    if (entry.size() == 1 && entry[0] == PraiseNewsLine(kNames[kCaller])) {
      ++praises;
    } else {
      ++exchanges;
      ref.exchangeEntry = entry.empty() ? "" : entry[0];
    }
  }
  std::vector<std::string> mailFaults;
  std::size_t presents = 0;
  for (const std::string& name : dir.FileNames()) {
    const std::string upper = UpperAscii(name);
    if (upper.rfind("MAIL", 0) == 0 && upper != "MAIL0.DAT") {
      ref.friendMailName = upper;
      ref.friendMail = dir.ReadFile(name);
      presents = SplitMail(dir.ReadLines(name), mailFaults).size();
    } else if (upper == "MAIL0.DAT") {
      ref.ownMail = dir.ReadFile(name);
      ref.gainNotes = SplitMail(dir.ReadLines(name), mailFaults).size();
    }
  }
  ref.stamps = dir.ReadFile("YULDEN.DTE");
  if (!faults.empty() || !mailFaults.empty() || exchanges != 1 || presents != 1 ||
      ref.gainNotes == 0)
    return fail(std::to_string(presents) + " presents, " + std::to_string(exchanges) +
                " exchange entries, " + std::to_string(ref.gainNotes) + " gain notes");
  if ((praises == 1) != v.praised) {
    ref.otherPraise = true;
    return fail(v.praised ? "no praise" : "a praise");
  }
  if (dir.ReadDayStamp(kCaller) != day + kUnixDayZero) return fail("no stamp of today");
  return ref;
}

// The traced visit of the variant, its seed moved on (in batches traced
// side by side) while the praise does not come out as the variant names it.
Reference FindReference(const Variant& v, long long day) {
  Reference ref = TraceVisit(v, day);
  for (int again = 0; ref.unproven && again < 3; ++again) ref = TraceVisit(v, day);
  for (std::uint32_t from = v.seed + 1; ref.otherPraise && from < v.seed + 25; from += 8) {
    std::vector<Reference> batch(8);
    std::vector<std::thread> threads;
    for (std::uint32_t i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        Variant next = v;
        next.seed = from + i;
        batch[i] = TraceVisit(next, day);
        if (batch[i].unproven) batch[i] = TraceVisit(next, day);
      });
    }
    for (std::thread& t : threads) t.join();
    for (const Reference& r : batch) {
      if (r.fault.empty()) {
        std::printf("note: seed %u of %s replaced by %u\n", v.seed, v.name, r.variant.seed);
        return r;
      }
    }
  }
  return ref;
}

// The calls of the traced visit that a cut can name: those of the program's
// own process that touch the directory.
std::vector<const TracedCall*> CuttableCalls(const Reference& ref) {
  std::vector<const TracedCall*> calls;
  for (const TracedCall& c : ref.calls)
    if (c.pid == ref.calls.front().pid && c.TouchesDir()) calls.push_back(&c);
  return calls;
}

// YULDEN_CUT=name:n[:fault] runs that cut alone (in whichever shard has it).
bool Wanted(const SyscallCut& cut) {
  const char* only = std::getenv("YULDEN_CUT");
  if (only == nullptr || *only == '\0') return true;
  std::string want = only, have = cut.name + ":" + std::to_string(cut.ordinal);
  if (std::count(want.begin(), want.end(), ':') == 2)
    have += ":" + std::string(SyscallFaultName(cut.fault));
  return UpperAscii(want) == UpperAscii(have);
}

struct CaseOutcome {
  std::vector<std::string> faults;
  bool missed = false;  // the cut did not meet its call: the run said nothing
  // Each run that drew anything drew the variant's draws; and a fault that
  // does not depend on them.
  bool seedsProven = true, definite = false;
  enum class Payer { kNone, kCutRun, kNextRun, kSecondVisit } payer = Payer::kNone;
  bool lockCleared = false;  // a run removed a lock file of the cut run's at once
  bool numberHeld = false;   // another process had the cut run's number
};

// Whether a line of DEBUG.MUL names both texts.
bool Logged(const std::string& debug, const std::string& what, const std::string& how) {
  for (std::size_t at = 0, end; at < debug.size(); at = end + 1) {
    end = std::min(debug.find('\n', at), debug.size());
    const std::string line = debug.substr(at, end - at);
    if (line.find(what) != std::string::npos && line.find(how) != std::string::npos) return true;
  }
  return false;
}

// The LORD directory after the cut run and the second visit, against the
// traced visit's files.
std::vector<std::string> DirectoryFaults(const LordDir& dir, const Reference& ref, bool& definite) {
  std::vector<std::string> faults;
  auto fault = [&](const std::string& what) { faults.push_back(what); };
  int friendMails = 0;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    const std::string upper = UpperAscii(name);
    const std::string bytes = dir.ReadFile(name);
    if (!upper.empty() && upper.back() == 'X') {
      definite = true;
      fault("a lock file left: " + name);
      continue;
    }
    if (name == "yulden" || upper == "PLAYER.DAT" || upper == "YULDEN.DTE" || upper == "YULDEN.DTJ")
      continue;
    if (upper != "INFO.1" && upper != "DEBUG.MUL" && upper != "LOGNOW.TXT" &&
        upper != "MAIL0.DAT" && upper != ref.friendMailName) {
      fault("a file left behind: " + name + " (" + std::to_string(bytes.size()) + " bytes)");
      continue;
    }
    if (std::string form = LineFormFault(bytes); !form.empty()) {
      definite = true;
      fault(name + ": " + form);
    }
    if (upper == ref.friendMailName) {
      ++friendMails;
      std::vector<std::string> split;
      const std::size_t presents = SplitMail(dir.ReadLines(name), split).size();
      if (bytes != ref.friendMail)
        fault(std::to_string(presents) + " present mails in " + name + " where one was due");
    } else if (upper == "MAIL0.DAT") {
      std::vector<std::string> split;
      const std::size_t notes = SplitMail(dir.ReadLines(name), split).size();
      if (bytes != ref.ownMail)
        fault(std::to_string(notes) + " gain notes in " + name + " where the " +
              std::to_string(ref.gainNotes) + " of one visit were due" +
              (split.empty() ? "" : ", " + split.front()));
    } else if (upper == "LOGNOW.TXT") {
      std::vector<std::string> split;
      int exchanges = 0;
      for (const std::vector<std::string>& e : SplitNews(dir.ReadLines(name), split)) {
        if (e.size() == 1 && e[0] == ref.exchangeEntry)
          ++exchanges;
        else if (!(e.size() == 1 && e[0] == PraiseNewsLine(kNames[kCaller])))
          fault("a news entry of no visit: " + (e.empty() ? std::string() : e[0]));
      }
      for (const std::string& f : split) fault(name + ": " + f);
      if (exchanges != 1) fault(std::to_string(exchanges) + " exchange entries in " + name);
    }
  }
  if (friendMails == 0) fault("no present mail (" + ref.friendMailName + " is missing)");
  if (!dir.Exists("MAIL0.DAT")) fault("no gain notes (MAIL0.DAT is missing)");
  if (!dir.Exists("LogNow.TXT")) fault("no exchange entry (LogNow.TXT is missing)");
  const std::int32_t today = static_cast<std::int32_t>(ref.day + kUnixDayZero);
  if (dir.ReadDayStamp(kCaller) != today)
    fault("the stamp is " + std::to_string(dir.ReadDayStamp(kCaller)) + ", not today's " +
          std::to_string(today));
  else if (dir.ReadFile("YULDEN.DTE") != ref.stamps)
    fault("YULDEN.DTE is not as after one visit (" +
          std::to_string(dir.ReadFile("YULDEN.DTE").size()) + " bytes)");
  return faults;
}

// What the files held, for a failure message.
std::string Contents(const LordDir& dir) {
  std::string out;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    const std::string upper = UpperAscii(name);
    if (name == "yulden" || upper == "PLAYER.DAT" || upper == "INFO.1") continue;
    const std::string bytes = dir.ReadFile(name);
    out += "  " + name + " (" + std::to_string(bytes.size()) + " bytes)";
    if (upper == "YULDEN.DTE" || upper == "YULDEN.DTJ") {
      out += upper == "YULDEN.DTE"
                 ? ", player 0's stamp " + std::to_string(dir.ReadDayStamp(kCaller))
                 : "";
      out += "\n";
      continue;
    }
    out += ":\n";
    for (const std::string& line : dir.ReadLines(name)) out += "    " + line + "\n";
  }
  return out;
}

// The process numbers of the runs whose parts YULDEN.DTJ holds.
std::vector<long long> RunProcesses(const LordDir& dir) {
  const std::string bytes = dir.ReadFile("YULDEN.DTJ");
  std::vector<long long> processes;
  for (int k = 0; k < kMaxParts && PartOffset(k) < static_cast<long long>(bytes.size()); ++k) {
    const PartImage part = DecodePart(std::string_view(bytes).substr(
        static_cast<std::size_t>(PartOffset(k)), static_cast<std::size_t>(kPartSize)));
    if (part.kind == PartImage::Kind::kRun) processes.push_back(part.run.process);
  }
  return processes;
}

// A process that sleeps under a number it was given, while this lasts:
// the kernel hands out the number after the one last handed out, which
// root may set. Others may take the number first; after a few tries it
// holds none (a machine that does not let a test set it).
class NumberHeld {
 public:
  explicit NumberHeld(long long number) {
    for (int tries = 0; tries < 50 && number > 1 && number <= 0x7fffffff; ++tries) {
      FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
      if (last == nullptr) return;
      const bool set = std::fprintf(last, "%lld", number - 1) > 0;
      if (std::fclose(last) != 0 || !set) return;
      pid_ = fork();
      if (pid_ == 0) {
        // Nothing of the test's kept open: another run's pipes end with it.
        syscall(SYS_close_range, 0U, ~0U, 0U);
        pause();
        _exit(0);
      }
      if (pid_ == number) return;
      End();
    }
  }
  NumberHeld(const NumberHeld&) = delete;
  NumberHeld& operator=(const NumberHeld&) = delete;
  ~NumberHeld() { End(); }
  bool Held() const { return pid_ > 0; }

 private:
  void End() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  pid_t pid_ = -1;
};

CaseOutcome RunCase(const Reference& ref, const TracedCall& target, SyscallFault fault) {
  CaseOutcome outcome;
  const SyscallCut cut{target.name, target.ordinal, fault};
  LordDir dir, scratch;
  SetUp(dir);
  const std::string trace = scratch.File("trace");
  const RunResult first = Visit(dir, ref.variant, ref.day, StraceWrapper(trace, cut));
  if (first.exitCode == -1) outcome.faults.push_back("the cut run did not end");
  outcome.definite = first.exitCode == -1;
  outcome.seedsProven = !first.spoke || first.seedProven;

  // The cut run made the traced visit's calls up to the cut, and the cut
  // met its call.
  const std::vector<TracedCall> calls = ReadTrace(trace, dir.Path());
  const int pid = calls.empty() ? -1 : calls.front().pid;
  std::vector<const TracedCall*> made, due;
  for (const TracedCall& c : calls)
    if (c.pid == pid && c.TouchesDir()) made.push_back(&c);
  for (const TracedCall* c : CuttableCalls(ref)) {
    due.push_back(c);
    if (c == &target) break;
  }
  const TracedCall* hit = nullptr;
  for (const TracedCall& c : calls)
    if (c.pid == pid && c.name == cut.name && c.ordinal == cut.ordinal) hit = &c;
  // The cut call itself shows no more than its arguments: what it would
  // have returned (a descriptor's path, a link's text) is not there.
  bool met = hit != nullptr && made.size() + 1 >= due.size();
  for (std::size_t i = 0; met && i + 1 < due.size(); ++i) met = made[i]->Key() == due[i]->Key();
  met = met && (fault == SyscallFault::kKill ? hit->unfinished : hit->injected) &&
        hit->files.size() <= target.files.size();
  for (std::size_t i = 0; met && i < hit->files.size(); ++i) met = hit->files[i] == target.files[i];
  if (!met) {
    outcome.missed = true;
    outcome.faults.push_back("the cut missed its call " + target.Key() + ": the run made " +
                             (hit ? hit->text : std::string("no such call")));
    return outcome;
  }

  std::vector<std::unique_ptr<NumberHeld>> held;
  for (long long process : RunProcesses(dir)) {
    held.push_back(std::make_unique<NumberHeld>(process));
    outcome.numberHeld = outcome.numberHeld || held.back()->Held();
  }
  const RunResult second = Visit(dir, ref.variant, ref.day);
  held.clear();
  outcome.seedsProven = outcome.seedsProven && second.seedProven;
  outcome.definite = outcome.definite || second.exitCode != 0;
  if (second.exitCode != 0)
    outcome.faults.push_back("the second visit's exit code " + std::to_string(second.exitCode) +
                             "\n" + second.describe);
  else if (second.callerText.find(kFarewell) == std::string::npos)
    outcome.faults.push_back("the second visit did not reach its farewell");
  if (second.callerText.find("Waiting for file access") != std::string::npos) {
    outcome.definite = true;
    outcome.faults.push_back("the second visit waited for a lock the cut run left");
  }
  for (std::string& f : DirectoryFaults(dir, ref, outcome.definite))
    outcome.faults.push_back(std::move(f));

  const std::string debug = dir.ReadFile("DEBUG.MUL");
  if (second.callerText.find("Press a key, ") == std::string::npos)
    outcome.payer = CaseOutcome::Payer::kSecondVisit;
  else if (Logged(debug, "pay-out", "run that is gone"))
    outcome.payer = CaseOutcome::Payer::kNextRun;
  else
    outcome.payer = CaseOutcome::Payer::kCutRun;
  outcome.lockCleared = Logged(debug, "lock file", "run that is gone");
  if (!outcome.faults.empty()) outcome.faults.push_back("the files held:\n" + Contents(dir));
  return outcome;
}

class ExactlyOnceTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(ExactlyOnceTest, ACutAtAnyCallOfAFirstVisitLeavesTheDayPaidOnceAndNoLockBehind) {
  ASSERT_FALSE(StracePath().empty()) << "strace is not installed (scripts/deps test installs it)";
  const auto started = Clock::now();
  const Variant& variant = kVariants[std::get<0>(GetParam())];
  const int shard = std::get<1>(GetParam());
  const long long day = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count() /
                        86400;

  const Reference ref = FindReference(variant, day);
  ASSERT_TRUE(ref.fault.empty()) << ref.fault;
  const std::vector<const TracedCall*> calls = CuttableCalls(ref);
  ASSERT_GT(calls.size(), 50u) << "the traced visit touched the LORD directory only so often";

  // Every call with every fault, dealt out to the shards in turn (a sample
  // of them under the sanitizers).
  struct Case {
    const TracedCall* call;
    SyscallFault fault;
    CaseOutcome outcome;
    int attempts = 0;
  };
  std::vector<Case> cases;
  int index = 0;
  for (const TracedCall* call : calls) {
    for (SyscallFault fault : {SyscallFault::kKill, SyscallFault::kEio, SyscallFault::kEnospc}) {
      const int at = index++;
      if (at % kShards == shard && at / kShards % kSample == 0 &&
          Wanted({call->name, call->ordinal, fault}))
        cases.push_back({call, fault, {}, 0});
    }
  }

  // Mostly asleep in the scenes' pauses: all at once, each in a directory of
  // its own. A case is made again when its cut missed its call, or when it
  // failed in what depends on the draws and a run's seed is not proven (its
  // start slipped past its second).
  std::vector<std::thread> threads;
  for (Case& c : cases) {
    threads.emplace_back([&ref, &c] {
      do {
        ++c.attempts;
        c.outcome = RunCase(ref, *c.call, c.fault);
      } while ((c.outcome.missed ||
                (!c.outcome.faults.empty() && !c.outcome.seedsProven && !c.outcome.definite)) &&
               c.attempts < 3);
    });
  }
  for (std::thread& t : threads) t.join();

  int failed = 0, again = 0, cleared = 0, numbers = 0, byFault[3] = {0, 0, 0},
      byPayer[4] = {0, 0, 0, 0};
  std::map<std::string, int> byName;
  for (const Case& c : cases) {
    ++byFault[static_cast<int>(c.fault)];
    ++byPayer[static_cast<int>(c.outcome.payer)];
    ++byName[c.call->name];
    again += c.attempts - 1;
    cleared += c.outcome.lockCleared;
    numbers += c.outcome.numberHeld;
    if (c.outcome.faults.empty()) continue;
    ++failed;
    std::string message = "cut " + SyscallCut{c.call->name, c.call->ordinal, c.fault}.Describe() +
                          " (" + c.call->text.substr(0, 160) + "), seed " +
                          std::to_string(ref.variant.seed) + ", present " + ref.variant.present +
                          ":";
    if (!c.outcome.seedsProven)
      message += " (a run started late in its second: its draws may differ)";
    for (const std::string& f : c.outcome.faults) message += "\n  " + f;
    ADD_FAILURE() << message;
  }
  std::string names;
  for (const auto& [name, n] : byName)
    names += (names.empty() ? "" : ", ") + name + " " + std::to_string(n);
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::printf(
      "faults (seed %u, exactly once, present %c, shard %d of %d%s): %zu cuts in %.1f s (%d KILL, "
      "%d EIO, %d ENOSPC; %s) of the traced visit's %zu calls in the LORD directory; paid by the "
      "cut run %d, finished by the next run %d, by the second visit %d; %d with a lock of the cut "
      "run's removed at once; %d with its process number taken by another process; %d failed, %d "
      "made again\n",
      ref.variant.seed, ref.variant.present, shard, kShards, kSample > 1 ? ", every sixth" : "",
      cases.size(), seconds, byFault[0], byFault[1], byFault[2], names.c_str(), calls.size(),
      byPayer[1], byPayer[2], byPayer[3], cleared, numbers, failed, again);
}

INSTANTIATE_TEST_SUITE_P(Cuts, ExactlyOnceTest,
                         ::testing::Combine(::testing::Range(0, 2), ::testing::Range(0, kShards)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& named) {
                           return std::string(kVariants[std::get<0>(named.param)].name) + "_Shard" +
                                  std::to_string(std::get<1>(named.param));
                         });

}  // namespace
}  // namespace yulden::e2e
