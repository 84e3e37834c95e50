// What the benchmarks share: the rows of the one table they print, a
// scratch LORD directory and the program started in it (both from the test
// support: tests/support), a whole visit run by a scripted caller, and the
// CPU time of a process.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/event_screens.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/whole_file.h"

namespace bench {

using Steady = std::chrono::steady_clock;
using yulden::e2e::LordDir;
using yulden::e2e::PlaceProgram;
using yulden::e2e::ProgramRun;
using yulden::e2e::RunOptions;
using yulden::e2e::Timeout;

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

// ---- A LORD directory and the program in it -----------------------------

// `dir` for player 0 ("Bob") calling in on node 1, with the program in it.
// With `visitedToday` the player has had today's visit (the run shows the
// refusal); otherwise the last visit was long ago (the run is a first
// visit). PLAYER.DAT holds the player's own record ("Alice": the drop file's
// name and the record's differ, as they may) and, with `withFriend`, a
// second player who becomes the friend.
inline void PrepareVisit(const LordDir& dir, const std::string& program, bool visitedToday,
                         bool withFriend = false) {
  yulden::e2e::CallsIn(dir, 1, 0, "Bob");
  dir.WritePlayers(withFriend ? std::vector<std::string>{"Alice", "Carol"}
                              : std::vector<std::string>{"Alice"});
  dir.WriteDayStamp(0, visitedToday ? yulden::e2e::TodayDayNumber() : yulden::e2e::kLongAgo);
  yulden::e2e::PlaceProgram(dir, program);
}

// How a benchmark starts the program in `dir` on `node`: the caller's line on
// descriptor 5, as a BBS starts it, by posix_spawn (no copy of this
// process's memory is torn down in the program's CPU time).
inline RunOptions OnNode(int node) {
  RunOptions options;
  options.args = {std::to_string(node)};
  options.programInPlace = true;
  options.spawnWithoutCopy = true;
  options.bbsName = "Bench BBS";
  return options;
}

// CPU time the process has used, in seconds; -1 once it has ended.
inline double CpuSeconds(pid_t pid) {
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  if (sched >> ns) return ns / 1e9;
  const std::string text = yulden::e2e::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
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

// Until the caller has received `text` after the first `from` bytes; false
// after 20 s or when the program ended first.
inline bool ReadUntil(ProgramRun& run, const std::string& text, std::size_t from = 0) {
  return run.ReadUntil(
      [&](const yulden::e2e::VtermScreen&) {
        return run.CallerBytes().find(text, from) != std::string::npos;
      },
      Timeout{20'000});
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
  bool ok = false;      // reached the farewell, ended by itself with exit code 0
  double wallMs = 0;    // from the start of the program to its end
  double cpuMs = 0;     // user and system time of the whole run
  long peakKiB = -1;    // VmHWM, the last reading before the program ended
  int callerSends = 0;  // send calls that reached the caller
  long callerBytes = 0;
  int localWrites = 0;    // writes to the local screen
  int exitCode = -1;      // 128 + the signal's number for a run a signal ended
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
  return Format("%s%s, exit code %d; the caller's last bytes: %s",
                r.timedOut ? "killed at the limit, " : "",
                r.farewell ? "farewell seen" : "no farewell", r.exitCode, tail.c_str());
}

// One visit of the program in `dir` on `node`, the caller answering as
// `answers` say. The line and the local screen are packet sockets, so that
// every send of the program arrives as one packet and can be counted. From
// the farewell on, the program's peak memory is read from its status until
// it ends. The program seeds its draws (the praise, the pictures) from the
// local second of the day it starts at: `secondOfDay` (0 and up) fixes them
// (TzForSeed), so that what they decide is the same from run to run.
inline VisitResult RunVisit(const LordDir& dir, int node, const std::vector<Answer>& answers,
                            std::chrono::seconds limit = std::chrono::seconds(60),
                            const std::vector<std::string>& wrapper = {}, int secondOfDay = -1) {
  VisitResult result;
  RunOptions options = OnNode(node);
  options.packets = true;
  options.wrapper = wrapper;
  // Made just before the start, which must come within its second.
  if (secondOfDay >= 0) {
    if (std::string tz = yulden::e2e::TzForSeed(secondOfDay); !tz.empty())
      options.env.push_back(tz);
  }
  ProgramRun run(dir, options);

  std::size_t next = 0, mark = 0;
  auto answer = [&] {
    while (next < answers.size()) {
      const Answer& a = answers[next];
      if (!a.after.empty()) {
        const std::size_t at = result.seen.find(a.after, mark);
        if (at == std::string::npos) break;
        mark = at + a.after.size();
      }
      run.SendKeys(a.key);
      ++next;
    }
  };
  answer();
  bool farewell = false;
  run.Watch(
      [&] {
        const long peak = farewell ? PeakResidentKiB(run.Pid()) : -1;
        if (peak >= 0) result.peakKiB = peak;
      },
      Timeout{5});
  // Until the program has ended (false) or the limit has passed.
  run.ReadUntil(
      [&](const yulden::e2e::VtermScreen&) {
        if (run.CallerBytes().size() != result.seen.size()) {
          result.seen = run.CallerBytes();
          answer();
          if (!farewell) farewell = result.seen.find(kFarewell) != std::string::npos;
        }
        return false;
      },
      limit);
  result.timedOut = !run.Ended();
  result.exitCode = run.Wait(Timeout{0});
  result.farewell = farewell;
  result.wallMs = run.WallMs();
  result.cpuMs = run.CpuMs();
  result.callerSends = run.CallerSends();
  result.callerBytes = static_cast<long>(run.CallerBytes().size());
  result.localWrites = run.LocalWrites();
  result.seen = run.CallerBytes();
  result.localSeen = run.LocalOutput();
  result.ok = !result.timedOut && farewell && next == answers.size() && result.exitCode == 0;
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
