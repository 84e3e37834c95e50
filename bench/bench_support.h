// What the benchmarks share: the rows of the one table they print, a scratch
// LORD directory, the program started on a socketpair as a BBS starts it, a
// whole visit run by a scripted caller, the caller's side of the line, and
// the CPU time and peak memory of a process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/event_screens.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// The length of one tick of the PC timer, in milliseconds.
inline constexpr double kTickMs = 65536.0 * 1000.0 / 1193182.0;

// ---- The table ----------------------------------------------------------

// printf into a std::string.
inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// One row of the table that bench/run prints: | measure | figure | note |.
inline void Row(const std::string& measure, const std::string& figure, const std::string& note) {
  std::printf("| %s | %s | %s |\n", measure.c_str(), figure.c_str(), note.c_str());
  std::fflush(stdout);
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ---- A LORD directory ---------------------------------------------------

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

// One PLAYER.DAT record holding `name` (empty: a record with no player).
inline std::string PlayerRecord(const std::string& name) {
  std::string record(236, '\0');
  record[0] = static_cast<char>(name.size());
  record.replace(1, name.size(), name);
  return record;
}

// The drop file of player `player` calling in on a socket, descriptor 5.
inline std::string DropFile(int player, const std::string& name) {
  std::string info;
  for (const std::string& line :
       {std::to_string(player), std::string("3"), std::string("0"), std::string("0"),
        std::string("30"), name, std::string("Robert"), std::string("Smith"),
        std::string("5"), std::string("0"), std::string("38400"), std::string("FOSSIL"),
        std::string("0"), std::string("0")}) {
    info += line + "\r\n";
  }
  return info;
}

// The day stamps of `players` players: today's (they have had today's
// visit) or one long ago (their next visit is a first visit).
inline std::string DayStamps(int players, bool visitedToday) {
  const int day = visitedToday ? TodayDayNumber() : 35065;
  std::string stamps;
  for (int p = 0; p < players; ++p)
    for (int i = 0; i < 4; ++i) stamps += static_cast<char>((day >> (8 * i)) & 0xFF);
  return stamps;
}

// A LORD directory with the program in it, for player 0 ("Bob") calling in
// on node 1. With `visitedToday` the player has had today's visit (the run
// shows the refusal); otherwise the last visit was long ago (the run is a
// first visit). PLAYER.DAT holds the player's own record ("Alice": the drop
// file's name and the record's differ, as they may) and, with
// `withFriend`, a second player who becomes the friend.
inline fs::path MakeLordDir(const std::string& program, bool visitedToday,
                            bool withFriend = false) {
  char pattern[] = "/tmp/yulden-bench-XXXXXX";
  fs::path dir = mkdtemp(pattern);
  WriteFile(dir / "INFO.1", DropFile(0, "Bob"));
  WriteFile(dir / "PLAYER.DAT", PlayerRecord("Alice") + (withFriend ? PlayerRecord("Carol") : ""));
  WriteFile(dir / "YULDEN.DTE", DayStamps(1, visitedToday));
  fs::copy_file(program, dir / "yulden");
  return dir;
}

// ---- The program as a child ---------------------------------------------

// The environment of a run: this one's, with the C locale and a BBS name.
// Made before fork, so that the child only duplicates descriptors and execs
// (the soak forks from several threads at once).
class ChildEnvironment {
 public:
  ChildEnvironment() {
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "LANG=", 5) == 0 || std::strncmp(*e, "LC_ALL=", 7) == 0 ||
          std::strncmp(*e, "YULDEN_BBS_NAME=", 16) == 0)
        continue;
      texts_.emplace_back(*e);
    }
    texts_.emplace_back("LANG=C");
    texts_.emplace_back("YULDEN_BBS_NAME=Bench BBS");
    for (std::string& t : texts_) pointers_.push_back(t.data());
    pointers_.push_back(nullptr);
  }
  char** Get() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// Starts `dir`/yulden on `node` with the caller's line on descriptor 5,
// standard output and error on `screen` (or /dev/null when -1) and standard
// input on `keyboard` (or /dev/null when -1). The descriptors given stay
// open in this process.
// With a `wrapper`, that command is started instead, with the program's path
// and node after it (strace, to count the system calls).
inline pid_t Spawn(const fs::path& dir, int node, int line, int screen, int keyboard,
                   const std::vector<std::string>& wrapper = {}) {
  static ChildEnvironment environment;
  const std::string path = (dir / "yulden").string();
  const std::string nodeText = std::to_string(node);
  const std::string dirText = dir.string();
  std::vector<char*> argv;
  for (const std::string& word : wrapper) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(const_cast<char*>(path.c_str()));
  argv.push_back(const_cast<char*>(nodeText.c_str()));
  argv.push_back(nullptr);
  const std::string file = wrapper.empty() ? path : wrapper.front();
  char** envp = environment.Get();
  // posix_spawn starts the child without a copy of this process's memory,
  // whose teardown at exec would otherwise be counted in the program's CPU
  // time. The descriptors go to 100-102 first, out of the way of 0 to 5 (one
  // that already has its target number would keep its close-on-exec flag).
  const int null = keyboard >= 0 && screen >= 0 ? -1 : open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, keyboard >= 0 ? keyboard : null, 100);
  posix_spawn_file_actions_adddup2(&actions, screen >= 0 ? screen : null, 101);
  posix_spawn_file_actions_adddup2(&actions, line, 102);
  posix_spawn_file_actions_adddup2(&actions, 100, 0);
  posix_spawn_file_actions_adddup2(&actions, 101, 1);
  posix_spawn_file_actions_adddup2(&actions, 101, 2);
  posix_spawn_file_actions_adddup2(&actions, 102, 5);
  for (int fd = 100; fd <= 102; ++fd) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawn_file_actions_addchdir_np(&actions, dirText.c_str());
  pid_t pid = -1;
  const int failed = wrapper.empty()
                         ? posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), envp)
                         : posix_spawnp(&pid, file.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (null >= 0) close(null);
  if (failed != 0) pid = -1;
  return pid;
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
  run.pid = Spawn(dir, 1, sv[1], -1, keyboardOpen ? keys[0] : -1);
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

// The process's peak resident set (VmHWM) in KiB, read from its status
// while it runs; -1 once it has ended (a zombie has none).
inline long PeakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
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

// ---- A whole visit with a scripted caller -------------------------------

// What the caller sends: `key` once `after` has arrived (after what the
// answer before it waited for), or at once when `after` is empty.
struct Answer {
  std::string after;
  std::string key;
};

// The farewell: the program's last wait, its 36-tick pause, follows it.
inline const std::string kFarewell(yulden::e2e::Screen(yulden::e2e::ScreenId::kFarewell).text);

struct VisitResult {
  bool ok = false;        // reached the farewell, ended by itself with exit code 0
  double wallMs = 0;      // from the start of the program to its end
  double cpuMs = 0;       // user and system time of the whole run
  long peakKiB = -1;      // VmHWM, the last reading before the program ended
  int callerSends = 0;    // send calls that reached the caller
  long callerBytes = 0;
  int localWrites = 0;    // writes to the local screen
  int status = 0;         // as wait4 gave it
  bool farewell = false;  // the farewell arrived
  bool timedOut = false;  // killed at the time limit
  std::string seen;       // everything the caller received
  std::string localSeen;  // everything the local screen received
};

// Why a visit did not run to its end, for the benchmark's standard error.
inline std::string WhatWentWrong(const VisitResult& r) {
  std::string tail = r.seen.substr(r.seen.size() > 120 ? r.seen.size() - 120 : 0);
  for (char& c : tail)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '.';
  return Format("%s%s, %s %d; the caller's last bytes: %s", r.timedOut ? "killed at the limit, " : "",
                r.farewell ? "farewell seen" : "no farewell",
                WIFEXITED(r.status) ? "exit code" : "signal",
                WIFEXITED(r.status) ? WEXITSTATUS(r.status) : WTERMSIG(r.status), tail.c_str());
}

// One visit of the program in `dir` on `node`, the caller answering as
// `answers` say. The line and the local screen are packet sockets, so that
// every send of the program arrives as one packet and can be counted. From
// the farewell on, the program's peak memory is read from its status until
// it ends.
inline VisitResult RunVisit(const fs::path& dir, int node, const std::vector<Answer>& answers,
                            std::chrono::seconds limit = std::chrono::seconds(60),
                            const std::vector<std::string>& wrapper = {}) {
  VisitResult result;
  int line[2], screen[2];
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, line);
  socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, screen);
  const auto start = Steady::now();
  pid_t pid = Spawn(dir, node, line[1], screen[1], -1, wrapper);
  close(line[1]);
  close(screen[1]);

  std::size_t next = 0, mark = 0;
  auto answer = [&] {
    while (next < answers.size()) {
      const Answer& a = answers[next];
      if (!a.after.empty()) {
        const std::size_t at = result.seen.find(a.after, mark);
        if (at == std::string::npos) break;
        mark = at + a.after.size();
      }
      send(line[0], a.key.data(), a.key.size(), MSG_NOSIGNAL);
      ++next;
    }
  };
  answer();
  bool lineOpen = true, screenOpen = true, farewell = false;
  const auto deadline = start + limit;
  char buf[65536];
  while ((lineOpen || screenOpen) && Steady::now() < deadline) {
    pollfd p[2] = {{lineOpen ? line[0] : -1, POLLIN, 0}, {screenOpen ? screen[0] : -1, POLLIN, 0}};
    const int ready = poll(p, 2, farewell ? 5 : 1000);
    if (farewell) {
      const long peak = PeakResidentKiB(pid);
      if (peak >= 0) result.peakKiB = peak;
    }
    if (ready <= 0) continue;
    if (p[0].revents) {
      ssize_t n = recv(line[0], buf, sizeof buf, 0);
      if (n <= 0) {
        lineOpen = false;
      } else {
        ++result.callerSends;
        result.callerBytes += n;
        result.seen.append(buf, static_cast<std::size_t>(n));
        answer();
        if (!farewell) farewell = result.seen.find(kFarewell) != std::string::npos;
      }
    }
    if (p[1].revents) {
      ssize_t n = recv(screen[0], buf, sizeof buf, 0);
      if (n <= 0) {
        screenOpen = false;
      } else {
        ++result.localWrites;
        result.localSeen.append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  rusage usage{};
  result.timedOut = lineOpen || screenOpen;
  if (result.timedOut) kill(pid, SIGKILL);
  wait4(pid, &status, 0, &usage);
  result.status = status;
  result.farewell = farewell;
  result.wallMs = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
  close(line[0]);
  close(screen[0]);
  result.ok = !lineOpen && !screenOpen && farewell && next == answers.size() &&
              WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.cpuMs = 1000.0 * (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  return result;
}

// The keys of a visit's screens (yulden::e2e::kEventScreens), all typed
// ahead: each screen's key, `present` at the presents and, before the
// wake-up menu's key, `sleeps` times "F" and the key of the screen it leads
// to.
inline std::vector<Answer> KeysAhead(std::span<const yulden::e2e::ScreenId> visit,
                                     char present = '1', int sleeps = 0) {
  using namespace yulden::e2e;
  std::vector<Answer> keys;
  for (ScreenId id : visit) {
    if (id == ScreenId::kWakeUpMenu) {
      for (int i = 0; i < sleeps; ++i) {
        keys.push_back({"", std::string(kFallAsleep)});
        keys.push_back({"", std::string(Screen(ScreenId::kFellAsleep).key)});
      }
    }
    if (Screen(id).takes == Takes::kNothing) continue;
    const std::string key =
        id == ScreenId::kPresents ? std::string(1, present) : std::string(Screen(id).key);
    keys.push_back({"", key});
  }
  return keys;
}

// A first visit: the evening's three "<MORE>"s, `sleeps` times "F" at the
// wake-up menu (and a key for its "<MORE>"), "E", the stocking's "<MORE>",
// the present, the opened present's "<MORE>", the key that ends the
// twinkling and the closing scene's "<MORE>".
inline std::vector<Answer> FirstVisitKeysAhead(char present = '1', int sleeps = 0) {
  return KeysAhead(yulden::e2e::kFirstVisit, present, sleeps);
}

// A repeat visit: the refusal's prompt and the closing scene's "<MORE>".
inline std::vector<Answer> RepeatVisitKeysAhead() { return KeysAhead(yulden::e2e::kRepeatVisit); }

}  // namespace bench
