// One LORD directory on an NFS share that two machines mount, as a board whose
// nodes run on several machines has it: the lab's user-mode-linux machines
// (tests/support/nfs_lab), the program run from the share on both clients
// with a scripted caller each (tests/tools/lab_caller), under each mount a
// sysop may use: NFSv4.2, NFSv3 with its lock manager, and NFSv3 `nolock`,
// where kernel locks stay on the machine that takes them; and NFSv4.2 between
// two machines cloned from one image, which share one /etc/machine-id.
//
//   - ten nodes over the two machines at once, then each player again on the
//     other machine: every day paid once, every repeat refused, every file
//     whole (under `nolock` too, where the runs hold their parts by claim
//     files);
//   - a run killed on one machine in the middle of its pay-out, then the same
//     player on the other: the day is paid once, and that caller waits for no
//     lock where the dead run's kernel lock reached its machine (the run is
//     known gone at once), for one at most (thirty waits and a take-over)
//     where it did not, never for one per lock file of the dead run;
//   - the same with a power cut of the first machine, which boots again;
//   - two machines with one host name, one run held alive in its pay-out
//     while the same player visits on the other: the living run's locks and
//     record are never taken for those of a run that is gone.
//
// A lab takes root, the user-mode-linux packages and a few hundred MiB of
// memory per machine; where it cannot start the tests are skipped with the
// reason. The lab's timings are printed for each case.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/closing_unit.h"
#include "tests/support/event_audit.h"
#include "tests/support/event_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/nfs_lab.h"
#include "tests/support/sanitized.h"
#include "tests/support/visit_record_text.h"
#include "tests/support/whole_file.h"

namespace yulden::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Mount {
  const char* name;
  std::vector<std::string> up;  // the arguments of `nfs-lab up`
  // The lab's clients share the host's /etc/machine-id (their root is the
  // host's): as machines cloned from one image do. Otherwise each is given
  // one of its own, as distinct machines have.
  bool cloned = false;
  // Kernel locks taken on one machine are seen on the other (without, each
  // run also holds its parts by claim files, and a dead run of the other
  // machine is waited for).
  bool locksReach = true;
};

void PrintTo(const Mount& mount, std::ostream* out) { *out << mount.name; }

const Mount kMounts[] = {
    {"NFSv4_2", {"--v4.2"}},
    {"NFSv3", {"--v3"}},
    // Kernel locks stay on the machine that takes them.
    {"NFSv3_nolock", {"--v3", "--opts", "nolock"}, false, false},
    // Two machines with one machine-id, where the kernel locks reach both.
    {"NFSv4_2_cloned", {"--v4.2"}, true},
};

constexpr int kNodes = 10;
constexpr int kIdlePlayers = 4;
constexpr int kSeed = 45000;
// A lab command that hangs is ended after this; a visit may wait for several
// locks of half a minute and more.
constexpr int kRunGuardSeconds = 900;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A visit as its caller inside the lab recorded it, with the caller's
// measures (seconds, waits, takenOver, host).
struct LabVisit {
  VisitRecord record;
  std::map<std::string, std::string> measures;
  NfsLab::Result run;  // what `nfs-lab run` gave back

  int Measure(const std::string& key) const {
    auto it = measures.find(key);
    return it == measures.end() ? -1 : std::atoi(it->second.c_str());
  }
  std::string Describe() const {
    std::string text = record.Describe();
    for (const auto& [key, value] : measures)
      if (key != "calls") text += "\n  " + key + ": " + value;
    return text + "\n  lab run, status " + std::to_string(run.status) + ":\n" + run.output;
  }
};

LabVisit ReadVisit(const std::string& path, NfsLab::Result run = {}) {
  LabVisit visit;
  visit.run = std::move(run);
  const std::string text = ReadWholeFile(path);
  if (text.empty()) {
    visit.record.fault = "no record at " + path;
    return visit;
  }
  visit.record = VisitRecordFromText(text, &visit.measures);
  return visit;
}

class NfsLabTest : public ::testing::TestWithParam<Mount> {
 protected:
  void SetUp() override {
    if (kSanitized)
      GTEST_SKIP() << "a sanitizer build: AddressSanitizer cannot map its shadow memory in the "
                      "lab's user-mode-linux machines, so neither the program nor its caller "
                      "starts there";
    ASSERT_TRUE(fs::exists(CallerProgram())) << CallerProgram() << " is not built";
    const auto start = Clock::now();
    lab_ = std::make_unique<NfsLab>(GetParam().up);
    if (lab_->UpStatus() == 3) GTEST_SKIP() << "the NFS lab cannot run here:\n" << lab_->UpLog();
    ASSERT_TRUE(lab_->Started()) << "nfs-lab up failed:\n" << lab_->UpLog();
    for (const char* role : {"hostA", "hostB"}) ASSERT_NO_FATAL_FAILURE(GiveMachineId(role));
    std::printf("nfs lab %s: up in %.1f s\n", GetParam().name, SecondsSince(start));
    started_ = Clock::now();
  }
  void TearDown() override {
    if (lab_ && lab_->Started())
      std::printf("nfs lab %s: the case took %.1f s\n", GetParam().name, SecondsSince(started_));
    const auto start = Clock::now();
    lab_.reset();
    std::printf("nfs lab %s: down in %.1f s\n", GetParam().name, SecondsSince(start));
  }

  // A machine-id of `role`'s own (on a tmpfs, over the host's file), from
  // its boot on; none where the mount's machines are clones.
  void GiveMachineId(const std::string& role) const {
    if (GetParam().cloned) return;
    const std::string id = role == "hostA" ? "a1" : "b2";
    const NfsLab::Result given =
        lab_->Run(role,
                  "printf '%s\\n' " + std::string(15, '0') + id + std::string(15, '0') +
                      " > /run/machine-id && mount --bind /run/machine-id /etc/machine-id && "
                      "cat /etc/machine-id",
                  60);
    ASSERT_EQ(given.status, 0) << given.output;
  }
  // A power cut of `role`, booted again (with its machine-id).
  NfsLab::Result Reboot(const std::string& role) const {
    NfsLab::Result reboot = lab_->Reboot(role);
    if (reboot.status == 0) GiveMachineId(role);
    return reboot;
  }

  // The lab's caller (tests/tools/lab_caller), built beside the program.
  static std::string CallerProgram() {
    return (fs::path(YULDEN_BIN).parent_path() / "lab_caller").string();
  }
  std::string Caller(const std::vector<std::string>& args) const {
    std::string command = ShellWord(CallerProgram());
    for (const std::string& arg : args) {
      command += ' ';  // not " " + word: GCC 12's false -Wrestrict in Release
      command += ShellWord(arg);
    }
    return command;
  }
  void Setup(const std::vector<std::string>& names) const {
    std::vector<std::string> args = {"setup", lab_->Share()};
    args.insert(args.end(), names.begin(), names.end());
    const NfsLab::Result setup = lab_->Run("hostA", Caller(args), 120);
    ASSERT_EQ(setup.status, 0) << setup.output;
  }
  std::string OutFile(const std::string& name) const { return lab_->Out() + "/" + name; }
  // One whole visit on `role`.
  LabVisit Visit(const std::string& role, int node, const Player& player, int seed,
                 const std::string& name) const {
    const std::string out = OutFile(name);
    NfsLab::Result run =
        lab_->Run(role,
                  Caller({"visit", lab_->Share(), std::to_string(node),
                          std::to_string(player.number), player.name, std::to_string(seed), out}),
                  kRunGuardSeconds);
    LabVisit visit = ReadVisit(out, run);
    visit.record.player = player;
    return visit;
  }
  // The share, copied to the host: the LORD directory as the server holds it.
  void Pull(const LordDir& dir) const {
    const NfsLab::Result pull = lab_->Pull(dir.Path());
    ASSERT_EQ(pull.status, 0) << pull.output;
  }

  std::unique_ptr<NfsLab> lab_;
  Clock::time_point started_;
};

// Ann held in her pay-out on hostA (lab_caller hold): started in the
// background, Await() returns once she is held.
class HeldRun {
 public:
  HeldRun(const NfsLab& lab, const std::string& command, std::string out)
      : lab_(lab), out_(std::move(out)) {
    thread_ = std::thread([this, command] {
      result_ = lab_.Run("hostA", command, kRunGuardSeconds);
      done_ = true;
    });
  }
  ~HeldRun() {
    if (thread_.joinable()) {
      Tell("kill");
      thread_.join();
    }
  }
  // The record at the moment it was held (or why it was not).
  LabVisit Await() {
    const std::string held = out_ + ".held";
    while (!fs::exists(held) && !done_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (done_ && thread_.joinable()) thread_.join();
    return ReadVisit(held, result_);
  }
  void Tell(const std::string& word) { std::ofstream(out_ + ".go") << word << "\n"; }
  // The run's end: its record, once told to go on or to die.
  LabVisit Finish() {
    if (thread_.joinable()) thread_.join();
    return ReadVisit(out_, result_);
  }
  // The machine it ran on lost its power: the command came back without it.
  NfsLab::Result Lost() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  const NfsLab& lab_;
  std::string out_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  NfsLab::Result result_;
};

std::vector<Player> TenNodePlayers() {
  static const char* kBases[] = {"Ann", "Bob", "Cid", "Dot", "Eve", "Fay", "Gus",
                                 "Hal", "Ivy", "Jo",  "Kay", "Lee", "Max", "Ned"};
  std::vector<Player> players;
  for (int i = 0; i < kNodes + kIdlePlayers; ++i) {
    Player p;
    p.number = i;
    const std::string base = kBases[i];
    p.name = i % 2 == 0 ? base : "`@" + base + "`0" + std::to_string(i % 10);
    p.plainName = PlainName(p.name);
    players.push_back(p);
  }
  return players;
}

std::string Role(int machine) { return machine == 0 ? "hostA" : "hostB"; }

// Ten nodes, five on each machine, each with a player of its own, all at
// once; then each of the ten again on the other machine, refused. The players'
// friends are drawn, so the machines append to the same mail files and news
// and write stamps side by side in one YULDEN.DTE.
TEST_P(NfsLabTest, TenNodesOverBothMachinesArePaidOnceAndTheRepeatsRefused) {
  const std::vector<Player> players = TenNodePlayers();
  std::vector<std::string> names;
  for (const Player& p : players) names.push_back(p.name);
  ASSERT_NO_FATAL_FAILURE(Setup(names));

  std::vector<LabVisit> visits(2 * kNodes);
  for (int round = 0; round < 2; ++round) {
    const auto start = Clock::now();
    std::vector<std::thread> nodes;
    for (int node = 0; node < kNodes; ++node)
      nodes.emplace_back([&, node, round] {
        const int machine = (node < kNodes / 2 ? 0 : 1) ^ round;
        visits[static_cast<std::size_t>(round * kNodes + node)] =
            Visit(Role(machine), node, players[static_cast<std::size_t>(node)],
                  kSeed + 100 * round + node,
                  "visit." + std::to_string(round) + "." + std::to_string(node));
      });
    for (std::thread& t : nodes) t.join();
    std::printf("nfs lab %s: round %d, ten visits at once in %.1f s\n", GetParam().name, round + 1,
                SecondsSince(start));
  }
  std::vector<VisitRecord> records;
  std::vector<std::string> faults;
  for (int i = 0; i < 2 * kNodes; ++i) {
    const LabVisit& v = visits[static_cast<std::size_t>(i)];
    records.push_back(v.record);
    if (v.record.refused != (i >= kNodes))
      faults.push_back(
          (i >= kNodes ? "a repeat visit not refused:\n" : "a first visit refused:\n") +
          v.Describe());
    if (v.Measure("takenOver") != 0) faults.push_back("a lock taken over:\n" + v.Describe());
  }

  LordDir dir;
  ASSERT_NO_FATAL_FAILURE(Pull(dir));
  std::map<int, std::int32_t> stampsBefore;
  for (const Player& p : players) stampsBefore[p.number] = kLongAgo;
  // Each player's visits in the order they ran: the first round, then the second.
  const Audit audit = AuditEvent(dir, players, stampsBefore, records, /*complete=*/true);
  faults.insert(faults.end(), audit.faults.begin(), audit.faults.end());
  if (audit.counts.stampedFirstVisits != kNodes)
    faults.push_back(std::to_string(audit.counts.stampedFirstVisits) +
                     " first visits stamped, not " + std::to_string(kNodes));
  for (const std::string& f : faults) ADD_FAILURE() << f;
}

// Ann's pay-out is cut on hostA after its first append; then she calls in on
// hostB and once more on hostA.
void ExpectPaidOnceAfterTheCut(const LordDir& dir, const LabVisit& cut, const LabVisit& next,
                               const LabVisit& last, bool runWasAlive, bool locksReach) {
  AnnAndBobDay day(dir, /*fresh=*/false);
  AnnsDay tally = TallyAnnsDay(day);
  int takeOvers = 0, gone = 0;
  std::erase_if(tally.log, [&](const std::string& line) {
    if (line.find("run that is gone") != std::string::npos) ++gone;
    // A living run's lock file taken over after the waits, as LORD takes one
    // over, is no longer there when that run lets go.
    if (runWasAlive && line.find("was already gone at unlock") != std::string::npos) return true;
    // The run's other lock files go with it, without waits of their own.
    if (line.find("its run's other lock was taken over") != std::string::npos) return true;
    if (line.find("after 30 waits") == std::string::npos) return false;
    ++takeOvers;
    return true;
  });
  EXPECT_EQ(NotExactlyOnce(tally, {&cut.record, &next.record}), "")
      << "held on hostA:\n"
      << cut.Describe() << "\nnext on hostB:\n"
      << next.Describe();
  EXPECT_TRUE(last.record.refused) << last.Describe();
  EXPECT_EQ(last.Measure("takenOver"), 0) << last.Describe();
  if (runWasAlive) {
    EXPECT_EQ(gone, 0) << "a living run taken for one that is gone:\n" << tally.Describe();
  } else {
    // The next caller waits for one lock at most; where the dead run's
    // kernel lock reached this machine, for none: the run is known gone.
    const int most = locksReach ? 0 : 1;
    EXPECT_LE(next.Measure("takenOver"), most) << next.Describe();
    EXPECT_LE(next.Measure("waits"), most) << next.Describe();
    EXPECT_LE(takeOvers, most) << tally.Describe();
  }
}

void PrintVisit(const char* mount, const char* what, const LabVisit& v) {
  std::printf("nfs lab %s: %s on %s: %s s, %d lock waits seen, %d locks taken over%s\n", mount,
              what, v.measures.count("host") ? v.measures.at("host").c_str() : "?",
              v.measures.count("seconds") ? v.measures.at("seconds").c_str() : "?",
              v.Measure("waits"), v.Measure("takenOver"), v.record.refused ? ", refused" : "");
}

// The players of the Ann and Bob day (closing_unit.h).
const std::vector<std::string> kAnnAndBob = {"`@Ann", "`2Bob"};
const Player kAnn = {0, "`@Ann", "Ann"};

TEST_P(NfsLabTest, ARunKilledOnOneMachineIsFinishedOnceAndHoldsUpTheOtherForOneLockAtMost) {
  ASSERT_NO_FATAL_FAILURE(Setup(kAnnAndBob));
  HeldRun held(*lab_, Caller({"hold", lab_->Share(), "0", std::to_string(kSeed), OutFile("a")}),
               OutFile("a"));
  const LabVisit atHold = held.Await();
  ASSERT_EQ(atHold.Measure("held"), 1) << atHold.Describe();
  held.Tell("kill");
  LabVisit cut = held.Finish();
  cut.record.player = kAnn;
  ASSERT_EQ(cut.record.exitCode, 128 + 9) << cut.Describe();

  const LabVisit next = Visit("hostB", 1, kAnn, kSeed + 60, "b");
  const LabVisit last = Visit("hostA", 2, kAnn, kSeed + 120, "c");
  PrintVisit(GetParam().name, "after the kill, the next visit", next);
  PrintVisit(GetParam().name, "then a visit", last);

  LordDir dir;
  ASSERT_NO_FATAL_FAILURE(Pull(dir));
  ExpectPaidOnceAfterTheCut(dir, cut, next, last, /*runWasAlive=*/false, GetParam().locksReach);
}

TEST_P(NfsLabTest, AMachineThatLosesItsPowerInAPayOutIsFinishedOnceAndHoldsUpNobody) {
  ASSERT_NO_FATAL_FAILURE(Setup(kAnnAndBob));
  HeldRun held(*lab_, Caller({"hold", lab_->Share(), "0", std::to_string(kSeed), OutFile("a")}),
               OutFile("a"));
  LabVisit cut = held.Await();
  ASSERT_EQ(cut.Measure("held"), 1) << cut.Describe();
  cut.record.player = kAnn;
  const NfsLab::Result reboot = Reboot("hostA");
  ASSERT_EQ(reboot.status, 0) << reboot.output;
  std::printf("nfs lab %s: hostA power-cut and up again in %.1f s\n", GetParam().name,
              reboot.seconds);
  held.Lost();

  const LabVisit next = Visit("hostB", 1, kAnn, kSeed + 60, "b");
  const LabVisit last = Visit("hostA", 2, kAnn, kSeed + 120, "c");
  PrintVisit(GetParam().name, "after the power cut, the next visit", next);
  PrintVisit(GetParam().name, "then a visit on the rebooted machine", last);

  LordDir dir;
  ASSERT_NO_FATAL_FAILURE(Pull(dir));
  ExpectPaidOnceAfterTheCut(dir, cut, next, last, /*runWasAlive=*/false, GetParam().locksReach);
}

// hostB is renamed hostA and boots again under that name. Ann's run on the
// real hostA is held alive in its pay-out while Ann calls in on the other;
// only once that visit has ended does the held run go on.
TEST_P(NfsLabTest, TwoMachinesWithOneHostNameNeverTakeTheOthersLivingRunForGone) {
  const NfsLab::Result rename = lab_->Hostname("hostB", "hostA");
  ASSERT_EQ(rename.status, 0) << rename.output;
  const NfsLab::Result reboot = Reboot("hostB");
  ASSERT_EQ(reboot.status, 0) << reboot.output;
  ASSERT_NO_FATAL_FAILURE(Setup(kAnnAndBob));
  HeldRun held(*lab_, Caller({"hold", lab_->Share(), "0", std::to_string(kSeed), OutFile("a")}),
               OutFile("a"));
  const LabVisit atHold = held.Await();
  ASSERT_EQ(atHold.Measure("held"), 1) << atHold.Describe();

  const LabVisit next = Visit("hostB", 1, kAnn, kSeed + 60, "b");
  held.Tell("release");
  LabVisit alive = held.Finish();
  alive.record.player = kAnn;
  EXPECT_EQ(alive.record.exitCode, 0) << alive.Describe();
  const LabVisit last = Visit("hostA", 2, kAnn, kSeed + 120, "c");
  PrintVisit(GetParam().name, "beside a living run on a machine of the same name, a visit", next);
  PrintVisit(GetParam().name, "the living run, let go,", alive);

  LordDir dir;
  ASSERT_NO_FATAL_FAILURE(Pull(dir));
  ExpectPaidOnceAfterTheCut(dir, alive, next, last, /*runWasAlive=*/true, GetParam().locksReach);
}

INSTANTIATE_TEST_SUITE_P(Mounts, NfsLabTest, ::testing::ValuesIn(kMounts),
                         [](const ::testing::TestParamInfo<Mount>& mount) {
                           return mount.param.name;
                         });

}  // namespace
}  // namespace yulden::e2e
