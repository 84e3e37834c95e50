// Measures what a repeat visit costs (send calls to the caller, writes to the
// local screen, CPU time), the Door console's pauses and the program's CPU
// use while it waits for a caller who does not type. Prints tables; asserts
// nothing.
//
//   door_bench <path of the yulden program>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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
namespace fs = bench::fs;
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

// ---- What a repeat visit costs, start to end ----------------------------

struct VisitCost {
  bool ok = false;
  int callerSends = 0;   // send calls that reached the caller
  long callerBytes = 0;
  int localWrites = 0;   // writes to the local screen
  double cpuMs = 0;      // user and system time of the whole run
  long peakKib = 0;      // the most memory it held at once
};

// Something more in the LORD directory of a visit.
using Extra = std::function<void(const fs::path&)>;

// One repeat visit with a caller who answers at once: the line and the
// local screen are packet sockets, so that every send of the program arrives
// as one packet and can be counted.
VisitCost RepeatVisit(const std::string& program, const Extra& extra) {
  VisitCost cost;
  fs::path dir = bench::MakeLordDir(program, true);
  extra(dir);
  int line[2], screen[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, line);
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, screen);
  std::string path = (dir / "yulden").string();
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(screen[1], 1);
    dup2(screen[1], 2);
    dup2(line[1], 5);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("LANG", "C", 1);
    setenv("YULDEN_BBS_NAME", "Bench BBS", 1);
    execl(path.c_str(), path.c_str(), "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(line[1]);
  close(screen[1]);

  std::string seen;
  const char* prompts[] = {"Press a key, ", "<MORE>"};
  std::size_t answered = 0;
  bool lineOpen = true, screenOpen = true;
  auto deadline = Steady::now() + std::chrono::seconds(30);
  char buf[65536];
  while ((lineOpen || screenOpen) && Steady::now() < deadline) {
    pollfd p[2] = {{lineOpen ? line[0] : -1, POLLIN, 0}, {screenOpen ? screen[0] : -1, POLLIN, 0}};
    if (poll(p, 2, 1000) <= 0) continue;
    if (p[0].revents) {
      ssize_t n = recv(line[0], buf, sizeof buf, 0);
      if (n <= 0) {
        lineOpen = false;
      } else {
        ++cost.callerSends;
        cost.callerBytes += n;
        seen.append(buf, static_cast<std::size_t>(n));
        if (answered < std::size(prompts) && seen.find(prompts[answered]) != std::string::npos) {
          seen.clear();
          ++answered;
          send(line[0], "x", 1, MSG_NOSIGNAL);
        }
      }
    }
    if (p[1].revents) {
      ssize_t n = recv(screen[0], buf, sizeof buf, 0);
      if (n <= 0) {
        screenOpen = false;
      } else {
        ++cost.localWrites;
      }
    }
  }
  int status = 0;
  rusage usage{};
  if (lineOpen || screenOpen) kill(pid, SIGKILL);
  wait4(pid, &status, 0, &usage);
  close(line[0]);
  close(screen[0]);
  fs::remove_all(dir);
  cost.ok = !lineOpen && !screenOpen && answered == std::size(prompts) && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0;
  cost.cpuMs = 1000.0 * (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  cost.peakKib = usage.ru_maxrss;
  return cost;
}

// The median and the lowest CPU time of `runs` visits, and the highest
// peak memory; false when a visit did not run to its end.
bool MeasureVisits(const std::string& program, int runs, const Extra& extra,
                   std::vector<VisitCost>& costs, double& medianMs, double& lowestMs,
                   long& peakKib) {
  std::vector<double> cpu;
  peakKib = 0;
  for (int i = 0; i < runs; ++i) {
    costs.push_back(RepeatVisit(program, extra));
    if (!costs.back().ok) return false;
    cpu.push_back(costs.back().cpuMs);
    peakKib = std::max(peakKib, costs.back().peakKib);
  }
  std::sort(cpu.begin(), cpu.end());
  medianMs = cpu[cpu.size() / 2];
  lowestMs = cpu.front();
  return true;
}

void BenchRepeatVisit(const std::string& program, int runs) {
  std::vector<VisitCost> costs;
  double median = 0, lowest = 0;
  long peak = 0;
  if (!MeasureVisits(program, runs, [](const fs::path&) {}, costs, median, lowest, peak)) {
    std::printf("a repeat visit did not run to its end\n\n");
    return;
  }
  const VisitCost& first = costs.front();
  std::printf("A repeat visit, start to end (%d runs; the caller answers at once)\n", runs);
  std::printf("%-40s %10d\n", "send calls to the caller", first.callerSends);
  std::printf("%-40s %10ld\n", "bytes to the caller", first.callerBytes);
  std::printf("%-40s %10d\n", "writes to the local screen", first.localWrites);
  std::printf("%-40s %10.2f\n", "CPU ms of the run, median", median);
  std::printf("%-40s %10.2f\n", "CPU ms of the run, lowest", lowest);
  std::printf("\n");

  // The same visit beside many files, and with files far bigger than the
  // 500 records it reads.
  const std::pair<const char*, Extra> dirs[] = {
      {"as installed", [](const fs::path&) {}},
      {"with 1,500 mail files",
       [](const fs::path& dir) {
         for (int i = 0; i < 1500; ++i)
           bench::WriteFile(dir / ("MAIL" + std::to_string(i) + ".DAT"), "`G1\r\n");
       }},
      {"with a 1 GiB PLAYER.DAT and YULDEN.DTE",
       [](const fs::path& dir) {
         fs::resize_file(dir / "PLAYER.DAT", 1ULL << 30);
         fs::resize_file(dir / "YULDEN.DTE", 1ULL << 30);
       }},
  };
  std::printf("%-40s %10s %10s %10s\n", "repeat visit, LORD directory", "median ms", "lowest ms",
              "peak KiB");
  for (const auto& [what, extra] : dirs) {
    costs.clear();
    if (MeasureVisits(program, runs, extra, costs, median, lowest, peak)) {
      std::printf("%-40s %10.2f %10.2f %10ld\n", what, median, lowest, peak);
    } else {
      std::printf("%-40s %10s\n", what, "did not run to its end");
    }
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <path of the yulden program>\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  BenchRepeatVisit(argv[1], 9);
  BenchTickPause();
  std::printf("CPU use of a waiting run (percent of one core)\n");
  std::printf("%-20s %-16s %8s %10s %12s\n", "wait", "local keyboard", "window s", "cpu ms",
              "of a core");
  BenchIdleCpu(argv[1], false, 3.0);
  BenchIdleCpu(argv[1], true, 3.0);
  return 0;
}
