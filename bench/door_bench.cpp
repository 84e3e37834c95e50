// Rows of the benchmark table for the Door console and a repeat visit: what
// a repeat visit costs (send calls to the caller, writes to the local
// screen, CPU time, also beside many files and with huge ones), how long TickPause lasts against
// its ideal length, and the program's CPU use while it waits for a caller who does not type.
// Asserts nothing.
//
//   door_bench <path of the yulden program>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_support.h"
#include "door/door.h"
#include "platform/clock.h"
#include "platform/fake_terminal.h"
#include "platform/line.h"
#include "platform/local_terminal.h"

namespace {

using bench::Format;
using bench::Row;
using bench::Steady;
namespace fs = std::filesystem;
using bench::LordDir;
using bench::ProgramRun;
using yulden::kTick;

using yulden::QuietTerminal;

yulden::MonoNanos MonotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<yulden::MonoNanos>(ts.tv_sec) * yulden::kSecond + ts.tv_nsec;
}

// TickPause(n) on the real clock, started at a different point within a
// tick each time. Its ideal end is the n-th tick boundary after its start,
// so its ideal length lies between n - 1 and n ticks; a row per n gives the
// shortest and longest pause against that range, and a last row the worst
// deviation from the ideal end (how late the program woke).
void BenchTickPause() {
  QuietTerminal terminal;
  yulden::Door door(terminal, yulden::SystemClock(),
                    [](const yulden::LineSettings&) { return yulden::MakeNullLine(); });
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> offsetUs(0, static_cast<int>(kTick / 1000));

  double worstLateMs = 0, worstEarlyMs = 0;
  std::vector<double> late;
  int outside = 0, total = 0;
  for (int n : {1, 2, 4, 9, 18, 36, 54}) {
    const int runs = n <= 9 ? 8 : n <= 18 ? 4 : 2;
    double lo = 1e18, hi = 0;
    for (int r = 0; r < runs; ++r) {
      std::this_thread::sleep_for(std::chrono::microseconds(offsetUs(random)));
      const yulden::MonoNanos start = MonotonicNow();
      door.TickPause(n);
      const yulden::MonoNanos end = MonotonicNow();
      // The door reads the clock just after `start`; a boundary may fall
      // in between, which moves its ideal end one tick on.
      yulden::MonoNanos ideal = (start / kTick + n) * kTick;
      if (end - ideal > kTick / 2) ideal += kTick;
      const double ms = (end - start) / 1e6;
      const double lateMs = (end - ideal) / 1e6;
      lo = std::min(lo, ms);
      hi = std::max(hi, ms);
      worstLateMs = std::max(worstLateMs, lateMs);
      worstEarlyMs = std::min(worstEarlyMs, lateMs);
      late.push_back(lateMs);
      ++total;
      // Half a millisecond for the wake-up after the boundary.
      if (ms < (n - 1) * kTick / 1e6 || ms > n * kTick / 1e6 + 0.5) ++outside;
    }
    Row(Format("`TickPause(%d)`, %d runs: shortest..longest", n, runs),
        Format("%.2f..%.2f ms", lo, hi),
        Format("ideal %d..%d ticks = %.2f..%.2f ms", n - 1, n, (n - 1) * kTick / 1e6,
               n * kTick / 1e6));
  }
  Row(Format("`TickPause`: worst deviation from the ideal end (%d pauses)", total),
      Format("%+.3f ms (median %+.3f ms)", worstLateMs, bench::Median(late)),
      Format("late wake-up after the n-th tick boundary; earliest %+.3f ms; "
             "%d of %d outside n-1..n ticks (+0.5 ms)",
             worstEarlyMs, outside, total));
}

// ---- CPU use of the real program while nobody types -----------------------

// Player 0 has had today's visit: the run shows the refusal and waits at its
// prompt, then at the closing scene's "<MORE>".
void BenchIdleCpu(const std::string& program, bool keyboardOpen, double window) {
  LordDir dir;
  bench::PrepareVisit(dir, program, true);
  bench::RunOptions options = bench::OnNode(1);
  if (keyboardOpen) options.keyboard = bench::RunOptions::Keyboard::kPipe;
  ProgramRun run(dir, options);
  const pid_t pid = run.Pid();
  const char* keyboard = keyboardOpen ? "keyboard open, no keys" : "keyboard at end of input";

  auto measure = [&](const char* wait, const std::string& marker) {
    const std::string row = Format("CPU share of a core waiting at %s, %s", wait, keyboard);
    if (!bench::ReadUntil(run, marker)) {
      Row(row, "-", "not reached");
      return false;
    }
    // Let the scene finish drawing, then watch it wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double cpu0 = bench::CpuSeconds(pid);
    auto t0 = Steady::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    double cpu1 = bench::CpuSeconds(pid);
    double wall = std::chrono::duration<double>(Steady::now() - t0).count();
    if (cpu0 < 0 || cpu1 < 0) {
      Row(row, "-", "the run ended early");
      return false;
    }
    Row(row, Format("%.4f%%", 100.0 * (cpu1 - cpu0) / wall),
        Format("target well under 1%%; %.3f ms of CPU in %.1f s", 1000.0 * (cpu1 - cpu0), wall));
    return true;
  };
  if (measure("the refusal's single-key prompt", "Press a key, ")) {
    run.SendKeys("x");
    measure("the closing scene's `<MORE>`", "<MORE>");
  }
  run.CloseLine();
  run.Wait();
}

// ---- What a repeat visit costs, start to end ----------------------------

// Something more in the LORD directory of a visit.
using Extra = void (*)(const LordDir&);

// `runs` repeat visits with a caller who answers each wait at once, in a
// LORD directory with `extra` in it; empty when one did not run to its end.
std::vector<bench::VisitResult> RepeatVisits(const std::string& program, int runs, Extra extra) {
  std::vector<bench::VisitResult> results;
  for (int i = 0; i < runs; ++i) {
    LordDir dir;
    bench::PrepareVisit(dir, program, true);
    extra(dir);
    bench::VisitResult r = bench::RunVisit(dir, 1, {{"Press a key, ", "x"}, {"<MORE>", "x"}});
    if (!r.ok) {
      std::fprintf(stderr, "repeat visit: %s\n", bench::WhatWentWrong(r).c_str());
      return {};
    }
    results.push_back(r);
  }
  return results;
}

// The local second of the day at which the visit whose directory reads are
// counted starts (TzForSeed): its draws are the same on every run. In its
// LORD directory (one player) it draws no praise, which takes the news's
// lock alone: one scan of the directory more.
constexpr int kCountedSecondOfDay = 45002;

// The directory reads of a repeat visit beside 1,500 more mail files: the
// scans of the whole directory (an open of it that getdents64 reads), and
// the getdents64 calls in all, as `strace -f` sees them; -1 without strace.
std::pair<int, int> DirectoryReadsBesideManyFiles(const std::string& program) {
  LordDir dir;
  bench::PrepareVisit(dir, program, true);
  for (int i = 0; i < 1500; ++i) dir.WriteFile("MAIL" + std::to_string(i) + ".DAT", "`G1\r\n");
  const std::string report = dir.Path() + ".strace";
  bench::VisitResult r = bench::RunVisit(
      dir, 1, {{"Press a key, ", "x"}, {"<MORE>", "x"}}, std::chrono::seconds(60),
      {"strace", "-f", "-e", "trace=openat,getdents64", "-o", report, "--"}, kCountedSecondOfDay);
  std::ifstream in(report);
  int scans = 0, reads = 0;
  bool afterDirectoryOpen = false;
  for (std::string line; std::getline(in, line);) {
    const bool read = line.find("getdents64(") != std::string::npos;
    reads += read;
    scans += read && afterDirectoryOpen;
    afterDirectoryOpen = line.find("O_DIRECTORY") != std::string::npos;
  }
  fs::remove(report);
  if (!r.ok) return {-1, -1};
  return {scans, reads};
}

struct CpuFigures {
  double median = 0, lowest = 0;
  long peakKiB = 0;
};

CpuFigures Figures(const std::vector<bench::VisitResult>& results) {
  CpuFigures f;
  std::vector<double> cpu;
  for (const bench::VisitResult& r : results) {
    cpu.push_back(r.cpuMs);
    f.peakKiB = std::max(f.peakKiB, r.peakKiB);
  }
  f.median = bench::Median(cpu);
  f.lowest = *std::min_element(cpu.begin(), cpu.end());
  return f;
}

void BenchRepeatVisit(const std::string& program, int runs, int runsBeside) {
  const std::vector<bench::VisitResult> results =
      RepeatVisits(program, runs, [](const LordDir&) {});
  if (results.empty()) {
    Row("repeat visit", "-", "a repeat visit did not run to its end");
    return;
  }
  const bench::VisitResult& first = results.front();
  const CpuFigures installed = Figures(results);
  Row("repeat visit: send calls to the caller", Format("%d", first.callerSends),
      "one per wait (before output was gathered: about 540)");
  Row("repeat visit: bytes to the caller", Format("%ld", first.callerBytes), "");
  Row("repeat visit: writes to the local screen", Format("%d", first.localWrites), "");
  Row(Format("repeat visit: CPU time, median of %d (lowest)", runs),
      Format("%.2f ms (%.2f ms)", installed.median, installed.lowest),
      Format("user and system time of the whole run; the caller answers at once; peak "
             "memory (VmHWM) %ld KiB",
             installed.peakKiB));

  // The same visit beside many files, and with files far bigger than the
  // 500 records it reads.
  const std::pair<const char*, Extra> beside[] = {
      {"beside 1,500 mail files",
       [](const LordDir& dir) {
         for (int i = 0; i < 1500; ++i)
           dir.WriteFile("MAIL" + std::to_string(i) + ".DAT", "`G1\r\n");
       }},
      {"with a 1 GiB PLAYER.DAT and YULDEN.DTE",
       [](const LordDir& dir) {
         fs::resize_file(dir.File("PLAYER.DAT"), 1ULL << 30);
         fs::resize_file(dir.File("YULDEN.DTE"), 1ULL << 30);
       }},
  };
  const auto [scans, reads] = DirectoryReadsBesideManyFiles(program);
  Row("repeat visit beside 1,500 mail files: directory reads",
      scans < 0 ? "-" : Format("%d", scans),
      scans < 0 ? "strace did not run"
                : Format("target at most 3; each a scan of the whole directory "
                         "(%d getdents64 calls in all), by `strace -f`; the draws those of the "
                         "local second %d",
                         reads, kCountedSecondOfDay));
  for (const auto& [what, extra] : beside) {
    const std::string measure =
        Format("repeat visit %s: CPU time, median of %d (lowest)", what, runsBeside);
    const std::vector<bench::VisitResult> more = RepeatVisits(program, runsBeside, extra);
    if (more.empty()) {
      Row(measure, "-", "a repeat visit did not run to its end");
      continue;
    }
    const CpuFigures f = Figures(more);
    Row(measure, Format("%.2f ms (%.2f ms)", f.median, f.lowest),
        Format("as installed %.2f ms; peak memory (VmHWM) %ld KiB", installed.median, f.peakKiB));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <path of the yulden program>\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  BenchRepeatVisit(argv[1], 9, 5);
  BenchTickPause();
  BenchIdleCpu(argv[1], false, 3.0);
  BenchIdleCpu(argv[1], true, 3.0);
  return 0;
}
