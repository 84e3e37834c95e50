// A scripted caller that runs inside a machine of the NFS lab (tests/nfs_lab_e2e_test):
// the program runs from a LORD directory on the network share, as the sysops
// of a board over several machines run it, with this caller on the other end
// of a socketpair. Each visit's record goes to a file that the test reads on
// the host (VisitRecordText).
//
//   lab_caller setup DIR NAME...
//       PLAYER.DAT with these players, every stamp long ago, the program file
//       copied in (the directory is the share itself: its lost+found goes).
//   lab_caller visit DIR NODE NUMBER NAME SEED OUT
//       one whole visit of player NUMBER (NAME in LORD's codes) on NODE, its
//       draws fixed by SEED, every choice drawn from it.
//   lab_caller hold DIR NODE SEED OUT
//       Ann (of the Ann and Bob day) to the closing scene, held (stopped,
//       under strace) right after her pay-out's first write to the friend's
//       mail; OUT.held is written then. The caller waits for OUT.go: "kill" kills the program where
//       it is held, "release" lets it finish.
//
// Every record carries the caller's measures: the run's wall time, the lock
// waits the caller saw and the locks taken over after them.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/closing_unit.h"
#include "tests/support/event_caller.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/visit_record_text.h"
#include "tests/support/whole_file.h"

namespace yulden::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kWaiting = "Waiting for file access... ";
const std::string kDenied = "Denied.... inform your sysop !";
const std::string kFarewell = "Escorting you back to Other Places on ";
// A visit may wait for several locks that another machine holds.
constexpr Timeout kScreenGuard{400'000};

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Written whole or not at all: the test may look at any moment.
void WriteFile(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + part);
  }
  fs::rename(part, path);
}

std::map<std::string, std::string> Measures(const ProgramRun& run, Clock::time_point start) {
  char hostname[256] = "";
  gethostname(hostname, sizeof hostname - 1);
  return {{"host", hostname},
          {"seconds", std::to_string(SecondsSince(start))},
          {"waits", std::to_string(Occurrences(run.CallerText(), kWaiting))},
          {"takenOver", std::to_string(Occurrences(run.CallerText(), kDenied))}};
}

int Setup(const std::string& path, const std::vector<std::string>& names) {
  LordDir dir(LordDir::InPlace{path});
  std::error_code ec;
  fs::remove(dir.File("lost+found"), ec);
  std::vector<std::string> all = names;
  all.push_back("Deleted Account");
  dir.WritePlayers(all);
  for (int i = 0; i < static_cast<int>(names.size()); ++i) dir.WriteDayStamp(i, kLongAgo);
  PlaceProgram(dir);
  return 0;
}

int Visit(const std::string& path, int node, int number, const std::string& name, int seed,
          const std::string& out) {
  LordDir dir(LordDir::InPlace{path});
  DropFile drop;
  drop.playerNumber = number;
  drop.playerName = name;
  drop.firstName = "Caller";
  drop.lastName = std::to_string(node);
  RunOptions options = CallsIn(dir, node, drop);
  options.programInPlace = true;
  options.env.push_back(TzForSeed(SecondOfDayFor(static_cast<std::uint32_t>(seed))));
  const auto start = Clock::now();
  ProgramRun run(dir, options);
  std::mt19937 choices(static_cast<std::uint32_t>(seed));
  VisitRecord record = WalkVisit(run, choices, {}, kScreenGuard);
  record.node = node;
  record.player = {number, name, PlainName(name)};
  WriteFile(out, VisitRecordText(record, Measures(run, start)));
  return record.fault.empty() ? 0 : 1;
}

// The test's word in `path`, waited for with a pause between looks.
std::string AwaitWord(const std::string& path) {
  for (int look = 0; look < 9000; ++look) {
    std::ifstream in(path);
    std::string word;
    if (in >> word) return word;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

// The program started under strace, which stops it (SIGSTOP) right after its
// first write to the friend's mail and says so in `log`: the lab's kernel
// gives ptrace no system call info, so the test support's own stop cannot
// run there, while strace does without it.
std::vector<std::string> StopAfterFirstAppend(const LordDir& dir, const std::string& log) {
  return {"/usr/bin/strace",
          "-f",
          "-qq",
          "-o",
          log,
          "-P",
          dir.File("Mail1.DAT"),
          "-e",
          "trace=write,pwrite64",
          "-e",
          "inject=write,pwrite64:signal=SIGSTOP:when=1"};
}

// The program's pid once strace has told that it stopped; -1 when it ended
// first or never got there.
pid_t AwaitStopped(ProgramRun& run, const std::string& log) {
  for (int look = 0; look < 4000; ++look) {
    const std::string text = ReadWholeFile(log);
    if (const std::size_t at = text.find("--- stopped by SIGSTOP ---"); at != std::string::npos) {
      const std::size_t line = text.rfind('\n', at);
      return static_cast<pid_t>(
          std::atol(text.c_str() + (line == std::string::npos ? 0 : line + 1)));
    }
    // Read on: the program may be waiting for the caller's line to drain.
    run.Settle(Timeout{100});
    if (run.Ended()) return -1;
  }
  return -1;
}

int Hold(const std::string& path, int node, int seed, const std::string& out) {
  LordDir dir(LordDir::InPlace{path});
  AnnAndBobDay day(dir, /*fresh=*/false);
  const auto start = Clock::now();
  RunOptions options = day.Node(node, seed);
  const std::string log = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") +
                          "/lab_caller." + std::to_string(getpid()) + ".strace";
  options.wrapper = StopAfterFirstAppend(dir, log);
  ProgramRun run(dir, options);
  FirstVisitCaller caller(run);
  VisitRecord record = FirstVisitToClosingMore(run, caller, '3', day.ann);
  record.node = node;
  if (!record.fault.empty()) {
    WriteFile(out + ".held", VisitRecordText(record, Measures(run, start)));
    return 1;
  }
  AnswerClosingMore(run, record);
  const pid_t program = AwaitStopped(run, log);
  std::map<std::string, std::string> measures = Measures(run, start);
  measures["held"] = program > 0 ? "1" : "0";
  measures["calls"] = ReadWholeFile(log);
  if (program <= 0) measures["screens"] = run.Describe();
  WriteFile(out + ".held", VisitRecordText(record, measures));
  if (program <= 0) return 1;

  const std::string word = AwaitWord(out + ".go");
  if (word == "release") {
    kill(program, SIGCONT);
    record.sawFarewell = run.ReadUntil(kFarewell, kScreenGuard);
    record.exitCode = run.Wait(kScreenGuard);
  } else {
    kill(program, SIGKILL);
    record.exitCode = run.Wait();
  }
  measures = Measures(run, start);
  measures["held"] = "1";
  WriteFile(out, VisitRecordText(record, measures));
  std::remove(log.c_str());
  return 0;
}

int Main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "setup")
    return Setup(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() == 7 && args[0] == "visit")
    return Visit(args[1], std::stoi(args[2]), std::stoi(args[3]), args[4], std::stoi(args[5]),
                 args[6]);
  if (args.size() == 5 && args[0] == "hold")
    return Hold(args[1], std::stoi(args[2]), std::stoi(args[3]), args[4]);
  std::fprintf(stderr,
               "usage: lab_caller setup DIR NAME... | visit DIR NODE NUMBER NAME SEED OUT |"
               " hold DIR NODE SEED OUT\n");
  return 2;
}

}  // namespace
}  // namespace yulden::e2e

int main(int argc, char** argv) {
  try {
    return yulden::e2e::Main(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lab_caller: %s\n", e.what());
    return 1;
  }
}
