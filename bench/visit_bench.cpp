// Rows of the benchmark table for one first visit of the day, run by a
// caller who types every key ahead: its wall time against the sum of the
// pauses it makes, its CPU time, its peak memory and its send calls to the
// caller. Asserts nothing.
//
//   visit_bench <path of the yulden program> [runs, default 3]
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_support.h"

namespace {

using bench::Format;
using bench::Row;
namespace fs = std::filesystem;

// The pauses a first visit makes (the caller never falls asleep), in ticks.
struct Pauses {
  const char* scene;
  int count;
  int ticks;
};
const Pauses kFirstVisitPauses[] = {
    // the tree growing on screen 2 (6 of 2 ticks), the thank-you on screen 3 (6 of 2)
    {"evening", 12, 24},
    // waking 6, the stocking 3, the presents 4, the present opened 6; 2 ticks each
    {"morning", 19, 38},
    // the sky 1, seven small trees 1 each, the big tree 1, the lights 4, the
    // three greeting lines 9 each
    {"tree", 13, 40},
    // the farewell
    {"closing", 1, 36},
};
// The twinkle loop's one pass (the key is waiting) twinkles a star for 2
// ticks when its draw is a star's number, 33 times in 2000.
constexpr int kTwinkleTicks = 2;

// How the caller's terminal is told to draw a twinkling star: white, the dot.
const std::string kTwinkle = "\x1b[0;1;37;40m\xF9";
const std::string kGreetingDone = "And all the best in 2002!";

// One visit of `program` in a LORD directory of its own (a repeat visit
// with `repeat`, else a first visit; the keys typed ahead), run by `strace`
// with `options` (before its "-o"): the lines strace wrote, and whether the
// visit ran to its end. `secondOfDay` fixes its draws, as RunVisit says.
struct TracedVisit {
  bool ok = false;
  std::string dir;  // the LORD directory's path, ending in "/" (removed by now)
  std::vector<std::string> lines;
};

TracedVisit TraceVisit(const char* program, bool repeat, const std::vector<std::string>& options,
                       int secondOfDay = -1) {
  TracedVisit traced;
  bench::LordDir dir;
  bench::PrepareVisit(dir, program, repeat, true);
  traced.dir = dir.Dir();
  const std::string report = dir.Path() + ".strace";
  std::vector<std::string> strace = {"strace"};
  strace.insert(strace.end(), options.begin(), options.end());
  strace.insert(strace.end(), {"-o", report, "--"});
  traced.ok =
      bench::RunVisit(dir, 1, repeat ? bench::RepeatVisitKeysAhead() : bench::FirstVisitKeysAhead(),
                      std::chrono::seconds(60), strace, secondOfDay)
          .ok;
  std::ifstream in(report);
  for (std::string line; std::getline(in, line);) traced.lines.push_back(line);
  fs::remove(report);
  return traced;
}

// The local second of the day at which the visits whose system calls are
// counted start (TzForSeed): their draws, and so the writes they decide (a
// repeat visit's praise, one in five), are the same on every run. In this
// LORD directory (two players), a repeat visit draws no praise at it.
constexpr int kCountedSecondOfDay = 45000;

// The system calls of one visit from start to exit, counted by `strace -f
// -c`: their number and the most frequent ones; a total of -1 without strace.
struct SystemCalls {
  long total = -1;
  std::string most;
};

SystemCalls CountSystemCalls(const char* program, bool repeat) {
  SystemCalls counted;
  const TracedVisit traced = TraceVisit(program, repeat, {"-f", "-c"}, kCountedSecondOfDay);
  std::vector<std::pair<long, std::string>> calls;
  for (const std::string& line : traced.lines) {
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    if (w.size() < 5 || !std::isdigit(static_cast<unsigned char>(w[3][0]))) continue;
    if (w.back() == "total") {
      counted.total = std::atol(w[3].c_str());
    } else {
      calls.emplace_back(std::atol(w[3].c_str()), w.back());
    }
  }
  if (!traced.ok) counted.total = -1;
  std::sort(calls.rbegin(), calls.rend());
  for (std::size_t i = 0; i < calls.size() && i < 5; ++i)
    counted.most += Format("%s%s %ld", i ? ", " : "", calls[i].second.c_str(), calls[i].first);
  return counted;
}

// A line of `strace -f -o` (its process number first): whether it is the
// open of a directory to read it (not a file made without a name in it).
bool OpensADirectory(const std::string& line) {
  return line.find("openat(") != std::string::npos &&
         line.find("O_DIRECTORY") != std::string::npos &&
         line.find("O_TMPFILE") == std::string::npos;
}
bool IsSync(const std::string& line) {
  return line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos;
}

// Where the closing unit stands among a first visit's calls: from the read
// of the directory that takes YULDEN.DTE's lock (the unit's lock is the
// last one taken on YULDEN.DTX) to the release of that lock, which goes
// last. Empty when the calls hold no such unit.
std::pair<std::size_t, std::size_t> UnitIn(const std::vector<std::string>& calls) {
  std::size_t from = calls.size(), to = calls.size(), directory = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string& line = calls[i];
    if (OpensADirectory(line)) directory = i;
    if (line.find("YULDEN.DTX") == std::string::npos) continue;
    if (line.find(" link") != std::string::npos) from = directory < i ? directory : i;
    if (line.find(" unlink(") != std::string::npos) to = i;
  }
  if (from >= calls.size() || to >= calls.size() || to < from) return {0, 0};
  return {from, to + 1};
}

// The closing unit of a first visit, from taking YULDEN.DTE's lock to
// releasing it (UnitIn), with the syncs that make its writes last: its wall
// time as `strace -f -ttt` stamps the calls (strace slows every call, so
// this is an upper bound), and the number of fsync and fdatasync calls in
// it; -1 without strace.
struct UnitTime {
  double ms = -1;
  int syncs = 0;
};

UnitTime MeasureUnit(const char* program) {
  UnitTime unit;
  const TracedVisit traced = TraceVisit(
      program, false, {"-f", "-ttt", "-e", "trace=openat,linkat,link,unlink,fsync,fdatasync"});
  std::vector<double> stamps;
  std::vector<std::string> calls;
  for (const std::string& line : traced.lines) {
    std::istringstream words(line);
    std::string pid, stamp;
    words >> pid >> stamp;
    stamps.push_back(std::atof(stamp.c_str()));
    calls.push_back(line);
  }
  if (!traced.ok) return unit;
  const auto [from, to] = UnitIn(calls);
  if (from == to) return unit;
  unit.ms = (stamps[to - 1] - stamps[from]) * 1000.0;
  for (std::size_t i = from; i < to; ++i) unit.syncs += IsSync(calls[i]);
  return unit;
}

// A first visit's system calls as `strace -f` lists them (exit_group, which
// never returns, left out), split by phase at landmarks in the trace: the
// start-up, up to the first call that names a file of the LORD directory
// other than the program (the drop file); the drop file and the caller's
// line, up to the first call on YULDEN.DTJ; the files before the screens
// (the recovery of runs that are gone, the friend's choice under
// PLAYER.DAT's lock, the day stamp's read under YULDEN.DTE's), up to the
// last call on a file of the directory before the first send; the screens,
// up to the closing unit (UnitIn); the unit; and the end. Also the directory reads of the whole
// visit (an open of the directory that getdents64 reads) and its syncs. Empty without strace.
struct Phases {
  std::vector<std::pair<const char*, int>> calls;
  int total = 0, directoryReads = 0, syncs = 0;
};

Phases TracePhases(const char* program) {
  Phases phases;
  const TracedVisit traced = TraceVisit(program, false, {"-f"});
  std::vector<std::string> calls;
  for (const std::string& line : traced.lines) {
    // "pid name(...": signals ("---") and the end ("+++") are no calls.
    std::istringstream words(line);
    std::string pid, call;
    words >> pid >> call;
    if (call.empty() || call.find('(') == std::string::npos || call.rfind("exit_group(", 0) == 0)
      continue;
    calls.push_back(line);
  }
  if (!traced.ok) return phases;
  const std::string inDir = traced.dir, programPath = traced.dir + "yulden";
  auto first = [&](std::size_t from, auto is) {
    for (std::size_t i = from; i < calls.size(); ++i)
      if (is(calls[i])) return i;
    return calls.size();
  };
  const std::size_t dropFile = first(0, [&](const std::string& line) {
    const std::size_t at = line.find(inDir);
    return at != std::string::npos &&
           line.compare(at, programPath.size() + 1, programPath + "\"") != 0;
  });
  const std::size_t journal = first(dropFile, [](const std::string& line) {
    return line.find("YULDEN.DTJ") != std::string::npos;
  });
  // The screens begin after the last call on a file of the directory
  // before the first send (the day stamp's lock released): the keys typed
  // ahead are read among them.
  const std::size_t firstSend = first(
      journal, [](const std::string& line) { return line.find(" sendto(") != std::string::npos; });
  std::size_t screens = firstSend;
  while (screens > journal && calls[screens - 1].find(inDir) == std::string::npos) --screens;
  const auto [unit, end] = UnitIn(calls);
  if (unit == end || !(dropFile <= journal && journal <= screens && screens <= unit)) return phases;
  phases.calls = {{"start-up", static_cast<int>(dropFile)},
                  {"drop file and line", static_cast<int>(journal - dropFile)},
                  {"files before the screens", static_cast<int>(screens - journal)},
                  {"screens", static_cast<int>(unit - screens)},
                  {"closing unit", static_cast<int>(end - unit)},
                  {"end", static_cast<int>(calls.size() - end)}};
  phases.total = static_cast<int>(calls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    phases.syncs += IsSync(calls[i]);
    phases.directoryReads += OpensADirectory(calls[i]) && i + 1 < calls.size() &&
                             calls[i + 1].find("getdents64(") != std::string::npos;
  }
  return phases;
}

// The CPU time of the pauses alone, on this machine: a bare loop making a
// first visit's number of pauses as the program makes them (a write to the
// local screen, a send to the caller, one blocking wait on the line and a
// pipe), 20 ms each, while this process reads both sockets as it reads a
// visit. Measured inside the loop's process, so starting it costs nothing.
double PauseFloorMs(int pauses) {
  int line[2], screen[2], result[2], quiet[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, line);
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, screen);
  if (pipe(result) != 0 || pipe(quiet) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string text(100, 'x');
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (int i = 0; i < pauses; ++i) {
      send(screen[1], text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      send(line[1], text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      pollfd p[2] = {{line[1], POLLIN, 0}, {quiet[0], POLLIN, 0}};
      const timespec pause{0, 20'000'000};
      ppoll(p, 2, &pause, nullptr);
    }
    getrusage(RUSAGE_SELF, &after);
    auto micros = [](const rusage& u) {
      return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec +
             u.ru_stime.tv_usec;
    };
    const double ms = (micros(after) - micros(before)) / 1000.0;
    if (write(result[1], &ms, sizeof ms) != sizeof ms) _exit(1);
    _exit(0);
  }
  close(line[1]);
  close(screen[1]);
  close(result[1]);
  char buf[4096];
  for (bool open = true; open;) {
    pollfd p[2] = {{line[0], POLLIN, 0}, {screen[0], POLLIN, 0}};
    if (poll(p, 2, 5000) <= 0) break;
    for (const pollfd& one : p)
      if (one.revents && recv(one.fd, buf, sizeof buf, 0) <= 0) open = false;
  }
  double ms = -1;
  if (read(result[0], &ms, sizeof ms) != sizeof ms) ms = -1;
  waitpid(pid, nullptr, 0);
  for (int fd : {line[0], screen[0], result[0], quiet[0], quiet[1]}) close(fd);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <path of the yulden program> [runs]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  signal(SIGPIPE, SIG_IGN);

  int pauses = 0, ticks = 0;
  std::string byScene;
  for (const Pauses& p : kFirstVisitPauses) {
    pauses += p.count;
    ticks += p.ticks;
    byScene += Format("%s%s %d", byScene.empty() ? "" : ", ", p.scene, p.ticks);
  }

  std::vector<double> wall, cpu, deviation;
  std::vector<int> sends;
  long peak = -1;
  bench::VisitResult first;
  int twinkled = 0, failed = 0;
  for (int i = 0; i < runs; ++i) {
    bench::LordDir dir;
    bench::PrepareVisit(dir, argv[1], false, true);
    bench::VisitResult r = bench::RunVisit(dir, 1, bench::FirstVisitKeysAhead());
    if (!r.ok) {
      ++failed;
      continue;
    }
    // The twinkle of the loop's one pass, if it drew a star, is a pause too.
    const std::size_t greeting = r.seen.find(kGreetingDone);
    const bool twinkle =
        greeting != std::string::npos && r.seen.find(kTwinkle, greeting) != std::string::npos;
    twinkled += twinkle;
    const double idealMs = (ticks + (twinkle ? kTwinkleTicks : 0)) * bench::kTickMs;
    wall.push_back(r.wallMs);
    deviation.push_back(100.0 * (r.wallMs - idealMs) / idealMs);
    cpu.push_back(r.cpuMs);
    sends.push_back(r.callerSends);
    peak = std::max(peak, r.peakKiB);
    if (first.callerSends == 0) first = r;
  }
  if (wall.empty()) {
    Row("first visit, keys typed ahead", "-", Format("none of %d visits ran to its end", runs));
    return 0;
  }
  const std::string failedNote = failed ? Format("; %d of %d runs did not end", failed, runs) : "";
  const double idealMs = ticks * bench::kTickMs;
  const double worst =
      *std::max_element(deviation.begin(), deviation.end(),
                        [](double a, double b) { return std::abs(a) < std::abs(b); });
  Row(Format("first visit, keys typed ahead: wall time, median of %zu", wall.size()),
      Format("%.1f ms", bench::Median(wall)),
      Format("sum of its %d pauses: %d ticks = %.1f ms (%s)%s", pauses, ticks, idealMs,
             byScene.c_str(),
             twinkled ? Format("; +2 ticks in the %d run(s) whose last "
                               "twinkle pass drew a star",
                               twinkled)
                            .c_str()
                      : ""));
  Row("first visit, keys typed ahead: wall time against the sum of its pauses",
      Format("%+.2f%% (worst of %zu runs)", worst, wall.size()),
      Format("target within 5%%; median %+.2f%%. The pauses follow one another on tick "
             "boundaries, so only the first is short of its n ticks%s",
             bench::Median(deviation), failedNote.c_str()));
  Row(Format("first visit: CPU time, median of %zu (lowest)", cpu.size()),
      Format("%.2f ms (%.2f ms)", bench::Median(cpu), *std::min_element(cpu.begin(), cpu.end())),
      "target at most 6 ms; user and system time of the whole run");
  std::vector<double> floor;
  for (int i = 0; i < 3; ++i) floor.push_back(PauseFloorMs(pauses));
  Row(Format("the floor under it: %d pauses in a bare loop, median of 3", pauses),
      Format("%.2f ms", bench::Median(floor)),
      "CPU time of the kernel's part of a pause on this machine: a write to the local screen, "
      "a send to the caller and one blocking wait each, nothing else");
  Row("first visit: peak memory (VmHWM)", Format("%ld KiB", peak),
      "read from `/proc/<pid>/status` during the farewell's pause, the last reading before the "
      "end");
  const auto [fewest, most] = std::minmax_element(sends.begin(), sends.end());
  Row("first visit: send calls to the caller",
      *fewest == *most ? Format("%d", *fewest) : Format("%d..%d", *fewest, *most),
      Format("one per wait: each pause (%d, and the twinkle's when its pass draws a star) and "
             "the end of the run; a key typed ahead is found without a wait. %ld bytes to the "
             "caller, %d writes to the local screen",
             pauses, first.callerBytes, first.localWrites));
  std::vector<double> unitMs;
  int syncs = 0;
  for (int i = 0; i < 3; ++i) {
    const UnitTime unit = MeasureUnit(argv[1]);
    if (unit.ms < 0) continue;
    unitMs.push_back(unit.ms);
    syncs = unit.syncs;
  }
  if (unitMs.empty()) {
    Row("first visit: the closing unit's wall time", "-",
        "not measured: strace is missing, or the visit under it did not end");
  } else {
    Row(Format("first visit: the closing unit's wall time with its %d syncs, median of %zu", syncs,
               unitMs.size()),
        Format("%.1f ms", bench::Median(unitMs)),
        Format("from the read of the directory that takes YULDEN.DTE's lock to that lock's "
               "release, stamped by `strace -f -ttt` (an upper bound); fsync and fdatasync "
               "counted; done at the start of the farewell's 36-tick pause (%.0f ms), which ends "
               "when it would have ended without it",
               36 * bench::kTickMs));
  }
  const Phases phases = TracePhases(argv[1]);
  if (phases.calls.empty()) {
    Row("first visit: system calls by phase", "-",
        "not traced: strace is missing, or the visit under it did not end");
  } else {
    std::string split;
    for (const auto& [phase, count] : phases.calls)
      split += Format("%s%s %d", split.empty() ? "" : ", ", phase, count);
    Row("first visit: system calls by phase", split,
        Format("%d in all, listed by `strace -f` (exit_group left out) and split at the first "
               "call naming the drop file, the first on YULDEN.DTJ, the last on a file of the "
               "LORD directory before the first send, and the closing unit as above; %d syncs "
               "in all",
               phases.total, phases.syncs));
    Row("first visit: directory reads", Format("%d", phases.directoryReads),
        "an open of the LORD directory that getdents64 reads, in the same trace: one for each "
        "lock taken alone, one for the closing unit's locks taken together");
  }
  for (bool repeat : {false, true}) {
    const SystemCalls calls = CountSystemCalls(argv[1], repeat);
    const char* visit = repeat ? "repeat visit" : "first visit";
    if (calls.total < 0) {
      Row(Format("%s: system calls from start to exit", visit), "-",
          "not counted: strace is missing, or the visit under it did not end");
      continue;
    }
    Row(Format("%s: system calls from start to exit", visit), Format("%ld", calls.total),
        Format("%scounted by `strace -f -c`, the draws those of the local second %d; the most: %s",
               repeat ? "" : "target at most 350; ", kCountedSecondOfDay, calls.most.c_str()));
  }
  return 0;
}
