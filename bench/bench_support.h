// What the benchmarks share: a scratch LORD directory, the program started on
// a socketpair as a BBS starts it, the caller's side of the line, and the CPU
// time a process has used.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

inline int TodayDayNumber() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  using namespace std::chrono;
  sys_days today = year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                   day{static_cast<unsigned>(tm.tm_mday)};
  return static_cast<int>((today - sys_days(year{1899} / December / day{30})).count());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A LORD directory with the program in it, for player 0 calling in on node
// 1. With `visitedToday` the player has had today's visit (the run shows the
// refusal); otherwise the last visit was long ago (the run is a first visit).
inline fs::path MakeLordDir(const std::string& program, bool visitedToday) {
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
  int day = visitedToday ? TodayDayNumber() : 35065;
  std::string stamp(4, '\0');
  for (int i = 0; i < 4; ++i) stamp[i] = static_cast<char>((day >> (8 * i)) & 0xFF);
  WriteFile(dir / "YULDEN.DTE", stamp);
  fs::copy_file(program, dir / "yulden");
  return dir;
}

// One run of the program in `dir` on node 1, the caller's line on
// descriptor 5. The local keyboard is at its end, or a pipe that stays open
// and gives nothing.
struct Run {
  pid_t pid = -1;
  int caller = -1;    // our end of the line
  int keyboard = -1;  // the pipe's write end, or -1
  fs::path dir;
};

inline Run StartProgram(const fs::path& dir, bool keyboardOpen) {
  Run run;
  run.dir = dir;
  int sv[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv);
  int keys[2];
  pipe2(keys, O_CLOEXEC);
  std::string path = (dir / "yulden").string();
  run.pid = fork();
  if (run.pid == 0) {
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
  run.caller = sv[0];
  run.keyboard = keys[1];
  return run;
}

// Hangs up, waits for the program (killing it after 20 s) and removes the
// directory.
inline void EndProgram(Run& run) {
  close(run.caller);
  int status = 0;
  auto deadline = Steady::now() + std::chrono::seconds(20);
  while (waitpid(run.pid, &status, WNOHANG) == 0) {
    if (Steady::now() > deadline) {
      kill(run.pid, SIGKILL);
      waitpid(run.pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(run.keyboard);
  fs::remove_all(run.dir);
}

inline void SendKey(const Run& run, const char* key) {
  send(run.caller, key, std::char_traits<char>::length(key), MSG_NOSIGNAL);
}

// CPU time the process has used, in seconds; -1 once it has ended.
inline double CpuSeconds(pid_t pid) {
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

// Takes in what the caller receives until `done(seen)` holds or `deadline`
// passes; false on the deadline or when the line closes first.
template <typename Done>
bool ReadWhile(int fd, std::string& seen, Done done, Steady::time_point deadline) {
  char buf[4096];
  while (!done(seen)) {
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

// Reads the caller's side until `text` arrives after the first `from` bytes;
// false after 20 s.
inline bool ReadUntil(int fd, std::string& seen, const std::string& text, std::size_t from = 0) {
  return ReadWhile(
      fd, seen,
      [&](const std::string& s) { return s.find(text, from) != std::string::npos; },
      Steady::now() + std::chrono::seconds(20));
}

}  // namespace bench
