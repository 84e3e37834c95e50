// Rows of the benchmark table for the tree scene's twinkle loop in the real
// program: its CPU share of one core while it waits for the caller's key,
// the twinkles a second the caller receives, and how soon a key ends it.
// Asserts nothing.
//
//   tree_bench <path of the yulden program> [seconds to watch, default 5]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace {

using bench::Steady;

// How the caller's terminal is told to draw a twinkling star: white, the dot.
const std::string kTwinkle = "\x1b[0;1;37;40m\xF9";
const std::string kClear = "\x1b[2J";

// Whether every one of `needles` has arrived since the last screen clear.
bool Shows(const std::string& seen, const std::vector<std::string>& needles) {
  std::size_t clear = seen.rfind(kClear);
  std::size_t from = clear == std::string::npos ? 0 : clear;
  for (const std::string& n : needles)
    if (seen.find(n, from) == std::string::npos) return false;
  return true;
}

// The tree scene waits once its big star and its "<MORE>" are on the screen.
const std::vector<std::string> kTree = {"\x1b[4;74H", "<MORE>"};

// The morning's questions, as what shows that it waits for each, and the
// answers: examine the stocking, go on, the first present, go on.
struct Question {
  std::vector<std::string> shows;
  const char* answer;
};
const std::vector<Question> kMorning = {
    {{")xamine your stocking", "Your wish"}, "E"},
    {{"stocking....", "<MORE>"}, " "},
    {{") Purple one"}, "1"},
    {{"read the card", "<MORE>"}, " "},
};

// Keys through the evening story's three "<MORE>"s and the morning (as far
// as it asks) to the tree scene's twinkle loop.
bool ToTheTwinkles(bench::ProgramRun& run) {
  const std::string& seen = run.CallerBytes();
  for (int more = 0; more < 3; ++more) {
    if (!bench::ReadUntil(run, "<MORE>", seen.size())) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    run.SendKeys(" ");
  }
  std::size_t next = 0, mark = seen.size();
  const auto deadline = Steady::now() + std::chrono::seconds(30);
  for (;;) {
    auto at = [&](const std::vector<std::string>& needles) {
      return Shows(seen.substr(mark), needles);
    };
    const auto left = std::chrono::ceil<bench::Timeout>(deadline - Steady::now());
    bool ok = left.count() > 0 && run.ReadUntil(
                                      [&](const yulden::e2e::VtermScreen&) {
                                        return at(kTree) ||
                                               (next < kMorning.size() && at(kMorning[next].shows));
                                      },
                                      left);
    if (!ok) return false;
    if (at(kTree)) return true;
    run.SendKeys(kMorning[next++].answer);
    mark = seen.size();
  }
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

void BenchTwinkles(const std::string& program, bool keyboardOpen, double window) {
  const char* keyboard = keyboardOpen ? "keyboard open, no keys" : "keyboard at end of input";
  const std::string cpuRow =
      bench::Format("CPU share of a core in the twinkle loop's wait, %s", keyboard);
  const std::string twinkleRow = bench::Format("twinkles per second in the loop, %s", keyboard);
  const std::string keyRow =
      bench::Format("a key in the twinkle loop to the closing scene's clear, %s", keyboard);
  bench::LordDir dir;
  bench::PrepareVisit(dir, program, false);
  bench::RunOptions options = bench::OnNode(1);
  if (keyboardOpen) options.keyboard = bench::RunOptions::Keyboard::kPipe;
  bench::ProgramRun run(dir, options);
  const std::string& seen = run.CallerBytes();
  if (!ToTheTwinkles(run)) {
    bench::Row(cpuRow, "-", "the tree scene was not reached");
    return;
  }
  // The greeting is done; let the last of the picture arrive, then watch.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  run.Settle(bench::Timeout{50});
  const std::size_t from = seen.size();
  const double cpu0 = bench::CpuSeconds(run.Pid());
  const auto t0 = Steady::now();
  // Keep reading, as a caller's terminal does, for the whole window.
  run.Settle(std::chrono::ceil<bench::Timeout>(std::chrono::duration<double>(window)));
  const double cpu1 = bench::CpuSeconds(run.Pid());
  const double wall = std::chrono::duration<double>(Steady::now() - t0).count();
  const std::size_t twinkles = Count(seen.substr(from), kTwinkle);

  // A key ends the loop: the closing scene's clear is the first thing after.
  const std::size_t before = seen.size();
  const auto keyAt = Steady::now();
  run.SendKeys("x");
  const bool ended = bench::ReadUntil(run, kClear, before);
  const double keyMs = std::chrono::duration<double, std::milli>(Steady::now() - keyAt).count();
  run.CloseLine();
  run.Wait();

  if (cpu0 < 0 || cpu1 < 0) {
    bench::Row(cpuRow, "-", "the run ended early");
    return;
  }
  bench::Row(cpuRow, bench::Format("%.4f%%", 100.0 * (cpu1 - cpu0) / wall),
             bench::Format("target well under 1%%; %.3f ms of CPU in %.1f s",
                           1000.0 * (cpu1 - cpu0), wall));
  bench::Row(twinkleRow, bench::Format("%.2f", twinkles / wall),
             bench::Format("target at least 8; %zu twinkles in %.1f s as the caller receives them",
                           twinkles, wall));
  bench::Row(keyRow, ended ? bench::Format("%.1f ms", keyMs) : "no end",
             "the key cuts the twinkle's pause short");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <path of the yulden program> [seconds]\n", argv[0]);
    return 2;
  }
  const double window = argc > 2 ? std::atof(argv[2]) : 5.0;
  signal(SIGPIPE, SIG_IGN);
  BenchTwinkles(argv[1], false, window);
  BenchTwinkles(argv[1], true, window);
  return 0;
}
