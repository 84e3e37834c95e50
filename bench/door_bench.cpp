// Measures the Door console's pauses and the program's CPU use while it waits
// for a caller who does not type. Prints tables; asserts nothing.
//
//   door_bench <path of the yulden program>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "door/clock.h"
#include "door/door.h"
#include "door/line.h"
#include "door/local_terminal.h"

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;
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

int TodayDayNumber() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  using namespace std::chrono;
  sys_days today = year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                   day{static_cast<unsigned>(tm.tm_mday)};
  return static_cast<int>((today - sys_days(year{1899} / December / day{30})).count());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A LORD directory in which player 0 has had today's visit: the run shows the
// refusal and waits at its prompt, then at the closing scene's "<MORE>".
fs::path MakeLordDir(const std::string& program) {
  char pattern[] = "/tmp/yulden-bench-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  std::string info;
  for (const char* line : {"0", "3", "0", "0", "30", "Bob", "Robert", "Smith", "5", "0",
                           "38400", "FOSSIL", "0", "0"}) {
    info += std::string(line) + "\r\n";
  }
  WriteFile(dir / "INFO.1", info);
  std::string record(236, '\0');
  record[0] = 5;
  record.replace(1, 5, "Alice");
  WriteFile(dir / "PLAYER.DAT", record);
  int day = TodayDayNumber();
  std::string stamp(4, '\0');
  for (int i = 0; i < 4; ++i) stamp[i] = static_cast<char>((day >> (8 * i)) & 0xFF);
  WriteFile(dir / "YULDEN.DTE", stamp);
  fs::copy_file(program, dir / "yulden");
  return dir;
}

// CPU time the process has used, in seconds; -1 once it has ended.
double CpuSeconds(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  if (sched >> ns) return ns / 1e9;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;  // the process is gone
  std::vector<std::string> fields;
  std::size_t pos = close + 2;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    fields.push_back(text.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  if (fields.size() < 13) return -1;
  // utime and stime are the 14th and 15th fields of the line.
  return (std::stod(fields[11]) + std::stod(fields[12])) / sysconf(_SC_CLK_TCK);
}

// Reads the caller's side until `text` arrives; false after 20 s.
bool ReadUntil(int fd, std::string& seen, const std::string& text) {
  auto deadline = Steady::now() + std::chrono::seconds(20);
  char buf[4096];
  while (seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

struct Quiet {
  const char* wait;
  double percent;  // negative: not reached
  double cpuMs;
};

void BenchIdleCpu(const std::string& program, bool keyboardOpen, double window) {
  fs::path dir = MakeLordDir(program);
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
  int keys[2];
  pipe2(keys, O_CLOEXEC);
  std::string path = (dir / "yulden").string();
  pid_t pid = fork();
  if (pid == 0) {
    int in = keyboardOpen ? keys[0] : open("/dev/null", O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    dup2(sv[1], 5);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("LANG", "C", 1);
    setenv("YULDEN_BBS_NAME", "Bench BBS", 1);
    execl(path.c_str(), path.c_str(), "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  close(keys[0]);

  std::vector<Quiet> rows;
  std::string seen;
  auto measure = [&](const char* wait, const std::string& marker) {
    if (!ReadUntil(sv[0], seen, marker)) {
      rows.push_back({wait, -1, 0});
      return false;
    }
    // Let the scene finish drawing, then watch it wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double cpu0 = CpuSeconds(pid);
    auto t0 = Steady::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    double cpu1 = CpuSeconds(pid);
    double wall = std::chrono::duration<double>(Steady::now() - t0).count();
    if (cpu0 < 0 || cpu1 < 0) {
      rows.push_back({wait, -1, 0});
      return false;
    }
    rows.push_back({wait, 100.0 * (cpu1 - cpu0) / wall, 1000.0 * (cpu1 - cpu0)});
    return true;
  };
  if (measure("refusal PromptKey", "Press a key, ")) {
    send(sv[0], "x", 1, MSG_NOSIGNAL);
    measure("closing <MORE>", "<MORE>");
  }
  close(sv[0]);  // hang up
  int status = 0;
  auto deadline = Steady::now() + std::chrono::seconds(20);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Steady::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(keys[1]);
  fs::remove_all(dir);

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

// ---- What one whole repeat visit costs ----------------------------------

struct VisitCost {
  bool ok = false;
  double cpuMs = 0;  // user and system time of the program
  long peakKib = 0;  // its peak resident set
};

// One repeat visit in `dir`, the caller answering each wait at once.
VisitCost RunRepeatVisit(const fs::path& dir) {
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
  std::string path = (dir / "yulden").string();
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    dup2(sv[1], 5);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("LANG", "C", 1);
    setenv("YULDEN_BBS_NAME", "Bench BBS", 1);
    execl(path.c_str(), path.c_str(), "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(sv[1]);
  std::string seen;
  VisitCost cost;
  if (ReadUntil(sv[0], seen, "Press a key, ")) {
    send(sv[0], "x", 1, MSG_NOSIGNAL);
    if (ReadUntil(sv[0], seen, "<MORE>")) {
      send(sv[0], " ", 1, MSG_NOSIGNAL);
      cost.ok = ReadUntil(sv[0], seen, "Escorting you back");
    }
  }
  // Hang up (a run that went astray ends at once), then read to the end.
  shutdown(sv[0], SHUT_WR);
  char buf[4096];
  while (read(sv[0], buf, sizeof buf) > 0) {
  }
  close(sv[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  cost.ok = cost.ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  cost.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  cost.peakKib = usage.ru_maxrss;
  return cost;
}

void BenchVisit(const std::string& program, const char* what,
                const std::function<void(const fs::path&)>& prepare) {
  constexpr int kRuns = 9;
  fs::path dir = MakeLordDir(program);
  prepare(dir);
  std::vector<double> cpu;
  long peak = 0;
  for (int run = 0; run < kRuns; ++run) {
    VisitCost cost = RunRepeatVisit(dir);
    if (!cost.ok) {
      std::printf("%-44s run %d did not reach its end\n", what, run + 1);
      continue;
    }
    cpu.push_back(cost.cpuMs);
    peak = std::max(peak, cost.peakKib);
  }
  fs::remove_all(dir);
  std::sort(cpu.begin(), cpu.end());
  if (cpu.empty()) return;
  std::printf("%-44s %5zu %10.2f %10.2f %10ld\n", what, cpu.size(), cpu[cpu.size() / 2],
              cpu.front(), peak);
}

void BenchVisits(const std::string& program) {
  std::printf("A repeat visit, start to end (the caller answers at once)\n");
  std::printf("%-44s %5s %10s %10s %10s\n", "LORD directory", "runs", "median cpu", "least cpu",
              "peak KiB");
  BenchVisit(program, "as installed", [](const fs::path&) {});
  BenchVisit(program, "with 1,500 mail files", [](const fs::path& dir) {
    for (int i = 0; i < 1500; ++i) WriteFile(dir / ("MAIL" + std::to_string(i) + ".DAT"), "x\r\n");
  });
  BenchVisit(program, "with a 1 GiB PLAYER.DAT and YULDEN.DTE", [](const fs::path& dir) {
    fs::resize_file(dir / "PLAYER.DAT", 1ULL << 30);
    fs::resize_file(dir / "YULDEN.DTE", 1ULL << 30);
  });
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <path of the yulden program>\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  BenchTickPause();
  BenchVisits(argv[1]);
  std::printf("CPU use of a waiting run (percent of one core)\n");
  std::printf("%-20s %-16s %8s %10s %12s\n", "wait", "local keyboard", "window s", "cpu ms",
              "of a core");
  BenchIdleCpu(argv[1], false, 3.0);
  BenchIdleCpu(argv[1], true, 3.0);
  return 0;
}
