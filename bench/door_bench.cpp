// Measures the Door console's pauses and the program's CPU use while it waits
// for a caller who does not type. Prints tables; asserts nothing.
//
//   door_bench <path of the yulden program>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "door/clock.h"
#include "door/door.h"
#include "door/line.h"
#include "door/local_terminal.h"

namespace {

using bench::Steady;
using yulden::kTick;

// A local screen and keyboard that show and give nothing.
class QuietTerminal : public yulden::LocalTerminal {
 public:
  void Write(std::string_view) override {}
  std::string ReadKey() override { return ""; }
  int WaitFd() const override { return -1; }
  bool ReadLine(std::string&) override { return false; }
  void Restore() override {}
};

void BenchTickPause() {
  QuietTerminal terminal;
  yulden::Door door(terminal, yulden::SystemClock(),
                    [](const yulden::LineSettings&) { return yulden::MakeNullLine(); });
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> offsetUs(0, static_cast<int>(kTick / 1000));

  std::printf("TickPause(n), real clock (1 tick = %.3f ms)\n", kTick / 1e6);
  std::printf("%4s %5s %10s %10s %21s %8s\n", "n", "runs", "min ms", "max ms",
              "allowed ms (n-1..n)", "inside");
  for (int n : {1, 2, 4, 9, 18, 36, 54}) {
    int runs = n <= 9 ? 8 : n <= 18 ? 4 : 2;
    double lo = 1e18, hi = 0;
    for (int r = 0; r < runs; ++r) {
      // Start at a different point within a tick each time.
      std::this_thread::sleep_for(std::chrono::microseconds(offsetUs(random)));
      auto start = Steady::now();
      door.TickPause(n);
      double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
      lo = std::min(lo, ms);
      hi = std::max(hi, ms);
    }
    double allowedLo = (n - 1) * kTick / 1e6;
    double allowedHi = n * kTick / 1e6;
    // Half a millisecond for the wake-up after the boundary.
    bool inside = lo >= allowedLo && hi <= allowedHi + 0.5;
    std::printf("%4d %5d %10.2f %10.2f %10.2f..%-10.2f %8s\n", n, runs, lo, hi, allowedLo,
                allowedHi, inside ? "yes" : "NO");
  }
  std::printf("\n");
}

// ---- CPU use of the real program while nobody types -----------------------

struct Quiet {
  const char* wait;
  double percent;  // negative: not reached
  double cpuMs;
};

// Player 0 has had today's visit: the run shows the refusal and waits at its
// prompt, then at the closing scene's "<MORE>".
void BenchIdleCpu(const std::string& program, bool keyboardOpen, double window) {
  bench::Run run = bench::StartProgram(bench::MakeLordDir(program, true), keyboardOpen);
  const pid_t pid = run.pid;

  std::vector<Quiet> rows;
  std::string seen;
  auto measure = [&](const char* wait, const std::string& marker) {
    if (!bench::ReadUntil(run.caller, seen, marker)) {
      rows.push_back({wait, -1, 0});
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
      rows.push_back({wait, -1, 0});
      return false;
    }
    rows.push_back({wait, 100.0 * (cpu1 - cpu0) / wall, 1000.0 * (cpu1 - cpu0)});
    return true;
  };
  if (measure("refusal PromptKey", "Press a key, ")) {
    bench::SendKey(run, "x");
    measure("closing <MORE>", "<MORE>");
  }
  bench::EndProgram(run);

  for (const Quiet& q : rows) {
    const char* keyboard = keyboardOpen ? "open, no keys" : "at end of input";
    if (q.percent < 0) {
      std::printf("%-20s %-16s %8.1f %10s %12s\n", q.wait, keyboard, window, "-", "not reached");
    } else {
      std::printf("%-20s %-16s %8.1f %10.3f %11.4f%%\n", q.wait, keyboard, window, q.cpuMs,
                  q.percent);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <path of the yulden program>\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  BenchTickPause();
  std::printf("CPU use of a waiting run (percent of one core)\n");
  std::printf("%-20s %-16s %8s %10s %12s\n", "wait", "local keyboard", "window s", "cpu ms",
              "of a core");
  BenchIdleCpu(argv[1], false, 3.0);
  BenchIdleCpu(argv[1], true, 3.0);
  return 0;
}
