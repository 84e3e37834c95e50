// The real program as a hostile or unlucky world runs it: callers who hang
// up at every moment, ten nodes at once, special, huge and linked files, junk
// in the drop file, a registry busy on another node.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/sanitized.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string kWaiting = "Waiting for file access... ";
const std::string kSeparator = "`." + std::string(32, ' ') + "`2-`0=`2-`0=`2-`0=`2-";
const std::string kComment = ";Legend of the Red Dragon 3rd party data file";
const std::string kTitle = "`@T`0i`$s `9T`@h`0e `$Y`9u`@l`0d`$e`9n`@.`0.`$.`9.";

// A DEBUG.MUL line: the fault's text, " Date >", mm-dd-yyyy, a blank, hh:mm:ss.
const std::regex kLogLine(R"((.+) Date >(\d\d-\d\d-\d{4}) (\d\d):(\d\d):(\d\d))");

std::string PraiseLine(const std::string& name) {
  return "  " + name + " `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!";
}

RunOptions OnNode(int node) {
  RunOptions options;
  options.args = {std::to_string(node)};
  // Nodes that run at once each start a copy of their own: a copy being
  // written while another node starts it could not be started.
  options.programName = "yulden" + std::to_string(node);
  return options;
}

// Player `player` calls in on node `node`; records 0 to 9 hold players.
void PrepareNode(const LordDir& dir, int node, int player, std::int32_t stamp,
                 const std::string& name = "Bob") {
  CallsIn(dir, node, player, name);
  dir.WriteDayStamp(player, stamp);
}

// Bob's repeat visit answered to its end: the refusal's key, the closing
// scene's <MORE>, the farewell.
void AnswerRepeatVisit(ProgramRun& run) {
  ASSERT_TRUE(run.ReadUntil("Press a key, Bob")) << run.Describe();
  run.SendKeys("x");
  ASSERT_TRUE(run.ReadUntil("<MORE>")) << run.Describe();
  run.SendKeys(" ");
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_TRUE(run.CallerText().find("Escorting") != std::string::npos) << run.Describe();
}

void WriteTenPlayers(const LordDir& dir) {
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) names.push_back("Player" + std::to_string(i));
  dir.WritePlayers(names);
}

// Every name in the directory that is not one of `expected`: lock files,
// DEBUG.MUL, temporary files left behind.
std::set<std::string> Unexpected(const LordDir& dir, const std::set<std::string>& expected) {
  std::set<std::string> extra;
  for (const std::string& name : dir.FileNames())
    if (!expected.count(name)) extra.insert(name);
  return extra;
}

// The text of each DEBUG.MUL line before " Date >".
std::vector<std::string> LogFaults(const LordDir& dir) {
  std::vector<std::string> faults;
  for (const std::string& line : dir.ReadLines("DEBUG.MUL")) {
    std::smatch m;
    faults.push_back(std::regex_match(line, m, kLogLine) ? m[1].str() : "(malformed) " + line);
  }
  return faults;
}

// The news file as whole praise entries: the number of entries, or -1 when
// any byte stands outside one (a forged or interleaved line, half an entry).
int WholePraiseEntries(const std::string& news, const std::set<std::string>& names) {
  int entries = 0;
  std::size_t pos = 0;
  while (pos < news.size()) {
    bool matched = false;
    for (const std::string& name : names) {
      const std::string entry = CrLfLines({PraiseLine(name), kSeparator});
      if (news.compare(pos, entry.size(), entry) == 0) {
        pos += entry.size();
        ++entries;
        matched = true;
        break;
      }
    }
    if (!matched) return -1;
  }
  return entries;
}

// ---- Lock waits and hang-ups ---------------------------------------------

// Another node holds YULDEN.DTE's lock when the visit wants its day stamp:
// the door is open, so the caller sees the waiting message.
class LockWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WritePlayers({"Ann", "Bob"});
    PrepareNode(dir_, 1, 1, TodayDayNumber());
    dir_.WriteFile("YULDEN.DTX", "K\r\n");
  }
  void Release() { fs::remove(dir_.File("YULDEN.DTX")); }

  const std::set<std::string> kVisitFiles = {"INFO.1", "PLAYER.DAT", "YULDEN.DTE", "yulden1"};
  LordDir dir_;
};

TEST_F(LockWaitTest, AnotherNodesLockReleasedAsTheCallerHangsUpLeavesNoLock) {
  enum class First { kHangUp, kRelease };
  struct Case {
    const char* what;
    First first;
    int gapMs;  // between the first step and the other
  };
  const Case cases[] = {
      {"hang up, release at once", First::kHangUp, 0},
      {"release, hang up at once", First::kRelease, 0},
      {"hang up, release 300 ms later", First::kHangUp, 300},
      {"release, hang up 300 ms later", First::kRelease, 300},
      {"hang up, release 700 ms later", First::kHangUp, 700},
      {"release, hang up 1100 ms later", First::kRelease, 1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    ProgramRun run(dir_, OnNode(1));
    ASSERT_TRUE(run.ReadUntil(kWaiting)) << run.Describe();
    if (c.first == First::kHangUp)
      run.CloseLine();
    else
      Release();
    std::this_thread::sleep_for(milliseconds(c.gapMs));
    if (c.first == First::kHangUp)
      Release();
    else
      run.CloseLine();
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    EXPECT_EQ(Unexpected(dir_, kVisitFiles), std::set<std::string>{});
    EXPECT_EQ(LogFaults(dir_), std::vector<std::string>{});
    EXPECT_EQ(dir_.ReadDayStamp(1), TodayDayNumber());
    fs::remove(dir_.File("DEBUG.MUL"));
  }
}

TEST_F(LockWaitTest, ACallerWhoLeavesWhileTheNodeWaitsEndsTheRunAtOnce) {
  // Had the run slept out its waits, it would have taken the lock over after
  // about 36 seconds and then released it: the other node's lock file would
  // be gone and the local screen would say so.
  const std::function<void(ProgramRun&)> leave[] = {
      [](ProgramRun& run) { run.CloseLine(); },
      [](ProgramRun& run) { run.Kill(SIGHUP); },
      [](ProgramRun& run) { run.Kill(SIGTERM); },
  };
  for (const auto& goAway : leave) {
    SetUp();
    ProgramRun run(dir_, OnNode(1));
    ASSERT_TRUE(run.ReadUntil(kWaiting)) << run.Describe();
    goAway(run);
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    EXPECT_EQ(dir_.ReadFile("YULDEN.DTX"), "K\r\n");
    EXPECT_FALSE(run.LocalScreen().Contains("Locking regardless")) << run.Describe();
    EXPECT_TRUE(run.LocalScreen().Contains("(**CARRIER DROPPED**)")) << run.Describe();
    EXPECT_EQ(Unexpected(dir_, kVisitFiles), std::set<std::string>{"YULDEN.DTX"});
  }
}

// Ten nodes at once, each caller leaving at a random moment (or staying to
// the end), while an eleventh holds the day stamps' lock for a random time.
TEST(TenNodesTest, CallersWhoLeaveAtRandomLeaveNoLockAndOnlyWholeEntries) {
  constexpr int kNodes = 10;
  constexpr int kRounds = 3;
  LordDir dir;
  WriteTenPlayers(dir);
  std::set<std::string> expected = {"PLAYER.DAT", "YULDEN.DTE", "LogNow.TXT"};
  std::set<std::string> names;
  for (int node = 0; node < kNodes; ++node) {
    const std::string name = "`" + std::to_string(node) + "Caller" + std::to_string(node);
    names.insert(name);
    PrepareNode(dir, node, node, TodayDayNumber(), name);
    expected.insert("INFO." + std::to_string(node));
    expected.insert("yulden" + std::to_string(node));
  }

  std::mt19937 random(20011224);
  int visits = 0, left = 0, finished = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    enum class Leave { kHangUp, kSighup, kSigterm, kStay };
    struct Caller {
      Leave how;
      int afterMs;
      std::unique_ptr<ProgramRun> run;
      int exitCode = -1;
      std::string describe;
    };
    std::vector<Caller> callers(kNodes);
    dir.WriteFile("YULDEN.DTX", "K\r\n");
    const int releaseAfterMs = std::uniform_int_distribution<int>(0, 2000)(random);
    for (Caller& c : callers) {
      c.how = static_cast<Leave>(std::uniform_int_distribution<int>(0, 3)(random));
      c.afterMs = std::uniform_int_distribution<int>(0, 3500)(random);
    }
    const auto start = std::chrono::steady_clock::now();
    for (int node = 0; node < kNodes; ++node)
      callers[node].run = std::make_unique<ProgramRun>(dir, OnNode(node));

    std::vector<std::thread> threads;
    for (Caller& c : callers) {
      threads.emplace_back([&c, start] {
        ProgramRun& run = *c.run;
        const auto leaveAt = start + milliseconds(c.afterMs);
        auto until = [&](std::string_view text) {
          if (c.how == Leave::kStay) return run.ReadUntil(text);
          auto remaining =
              std::chrono::duration_cast<milliseconds>(leaveAt - std::chrono::steady_clock::now());
          return run.ReadUntil(text, std::max(remaining, milliseconds(0)));
        };
        if (until("Press a key, ")) {
          run.SendKeys("x");
          if (until("<MORE>")) run.SendKeys(" ");
        }
        if (c.how != Leave::kStay) {
          std::this_thread::sleep_until(leaveAt);
          if (c.how == Leave::kHangUp) run.CloseLine();
          if (c.how == Leave::kSighup) run.Kill(SIGHUP);
          if (c.how == Leave::kSigterm) run.Kill(SIGTERM);
        }
        c.exitCode = run.Wait();
        c.describe = run.Describe();
      });
    }
    std::this_thread::sleep_until(start + milliseconds(releaseAfterMs));
    fs::remove(dir.File("YULDEN.DTX"));
    for (std::thread& t : threads) t.join();

    for (int node = 0; node < kNodes; ++node) {
      const Caller& c = callers[node];
      EXPECT_EQ(c.exitCode, 0) << "node " << node << "\n" << c.describe;
      ++visits;
      if (c.how == Leave::kStay)
        ++finished;
      else
        ++left;
    }
    EXPECT_EQ(Unexpected(dir, expected), std::set<std::string>{});
    EXPECT_EQ(LogFaults(dir), std::vector<std::string>{});
    EXPECT_NE(WholePraiseEntries(dir.ReadFile("LogNow.TXT"), names), -1)
        << dir.ReadFile("LogNow.TXT");
    for (int node = 0; node < kNodes; ++node) EXPECT_EQ(dir.ReadDayStamp(node), TodayDayNumber());
  }
  std::printf("[ counts   ] %d visits (%d left early, %d stayed), %d news entries whole\n", visits,
              left, finished, WholePraiseEntries(dir.ReadFile("LogNow.TXT"), names));
}

// ---- Files that are not what they should be ------------------------------

// The run as an account that may not write YULDEN.DTE: as root (tests in a
// container) the program runs as nobody, who may use the directory but not
// the stamp file; otherwise the file is made read-only.
void WithoutWriteAccessToTheStamps(const LordDir& dir, RunOptions& options) {
  fs::permissions(dir.Path(), fs::perms::all);
  if (geteuid() != 0) {
    fs::permissions(dir.File("YULDEN.DTE"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    return;
  }
  const passwd* nobody = getpwnam("nobody");
  options.user = nobody != nullptr ? nobody->pw_uid : 65534;
  options.group = nobody != nullptr ? nobody->pw_gid : 65534;
}

TEST(HostileFilesTest, AnUnwritableDayStampEndsTheRunBeforeTheEvent) {
  LordDir dir;
  dir.WritePlayers({"Ann", "Bob"});
  PrepareNode(dir, 1, 1, kLongAgo);
  RunOptions options = OnNode(1);
  WithoutWriteAccessToTheStamps(dir, options);
  ProgramRun run(dir, options);
  // Had the visit gone on, these keys would carry it through its scenes.
  run.SendKeys("    ");
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_EQ(run.CallerText().find("Dedicated"), std::string::npos) << run.Describe();
  const std::vector<std::string> faults = LogFaults(dir);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("YULDEN.DTE"), std::string::npos) << faults[0];
  EXPECT_EQ(Unexpected(dir, {"INFO.1", "PLAYER.DAT", "YULDEN.DTE", "yulden1", "DEBUG.MUL"}),
            std::set<std::string>{});
  EXPECT_EQ(dir.ReadDayStamp(1), kLongAgo);
}

// A quoted player name whose closing quote stands on the next line. Ten
// nodes in time zones a few seconds apart draw differently, so that some of
// them are praised in the news with the name as the drop file gives it.
TEST(HostileFilesTest, AQuotedNameEndsAtItsLineEndAndForgesNoLine) {
  constexpr int kNodes = 10;
  LordDir dir;
  WriteTenPlayers(dir);
  const std::time_t now = std::time(nullptr);
  std::vector<std::unique_ptr<ProgramRun>> runs;
  for (int node = 0; node < kNodes; ++node) {
    // One line more than the 14 values, laid out so that the values still
    // read as numbers where numbers belong if the name swallows a line.
    dir.WriteLines("INFO." + std::to_string(node),
                   {std::to_string(node), "3", "0", "0", "30", "\"Evil", "`GForged line\"", "Smith",
                    "5", "5", "38400", "38400", "FOSSIL", "0", "0"});
    // Local time `node` seconds behind UTC; a repeat visit in that zone.
    dir.WriteDayStamp(node, static_cast<std::int32_t>((now - node) / 86400 + 25569));
  }
  std::vector<std::thread> threads;
  std::vector<std::string> greetings(kNodes), describe(kNodes);
  std::vector<int> exitCodes(kNodes, -1);
  for (int node = 0; node < kNodes; ++node) {
    RunOptions options = OnNode(node);
    options.env = {"TZ=UTC+0:00:0" + std::to_string(node)};
    runs.push_back(std::make_unique<ProgramRun>(dir, options));
  }
  for (int node = 0; node < kNodes; ++node) {
    threads.emplace_back([&, node] {
      ProgramRun& run = *runs[node];
      if (run.ReadUntil("Press a key, ")) {
        run.Settle(milliseconds(200));
        greetings[node] = run.CallerScreen().Row(10);
        run.SendKeys("x");
        if (run.ReadUntil("<MORE>")) run.SendKeys(" ");
      }
      exitCodes[node] = run.Wait();
      describe[node] = run.Describe();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int node = 0; node < kNodes; ++node) {
    EXPECT_EQ(exitCodes[node], 0) << describe[node];
    EXPECT_EQ(greetings[node], "Press a key, Evil") << describe[node];
  }
  const std::string news = dir.ReadFile("LogNow.TXT");
  const int entries = WholePraiseEntries(news, {"Evil"});
  EXPECT_NE(entries, -1) << news;
  EXPECT_EQ(news.find("Forged"), std::string::npos) << news;
  std::printf("[ counts   ] %d of %d visits praised in the news\n", entries, kNodes);
  EXPECT_FALSE(dir.Exists("DEBUG.MUL")) << dir.ReadFile("DEBUG.MUL");
}

TEST(HostileFilesTest, AFifoOrADeviceInPlaceOfAFileEndsTheRunWithNothingLocked) {
  struct Case {
    const char* what;
    const char* file;
    std::function<void(const LordDir&)> make;
  };
  const Case cases[] = {
      {"a FIFO as PLAYER.DAT", "PLAYER.DAT",
       [](const LordDir& d) { ASSERT_EQ(mkfifo(d.File("PLAYER.DAT").c_str(), 0644), 0); }},
      {"a device as PLAYER.DAT", "PLAYER.DAT",
       [](const LordDir& d) { fs::create_symlink("/dev/null", d.File("PLAYER.DAT")); }},
      {"a FIFO as YULDEN.DTE", "YULDEN.DTE",
       [](const LordDir& d) { ASSERT_EQ(mkfifo(d.File("YULDEN.DTE").c_str(), 0644), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LordDir dir;
    dir.WritePlayers({"Ann", "Bob"});
    PrepareNode(dir, 1, 1, TodayDayNumber());
    fs::remove(dir.File(c.file));
    c.make(dir);
    ProgramRun run(dir, OnNode(1));
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    const std::vector<std::string> faults = LogFaults(dir);
    ASSERT_EQ(faults.size(), 1u) << run.Describe();
    EXPECT_NE(faults[0].find(c.file), std::string::npos) << faults[0];
    EXPECT_EQ(Unexpected(dir, {"INFO.1", "PLAYER.DAT", "YULDEN.DTE", "yulden1", "DEBUG.MUL"}),
              std::set<std::string>{});
    EXPECT_FALSE(run.CallerScreen().Contains("Press a key")) << run.Describe();
  }
}

TEST(HostileFilesTest, HugeFilesAreReadOnlyAsFarAsTheVisitNeeds) {
  constexpr std::uintmax_t kGiB = 1024ULL * 1024 * 1024;
  LordDir dir;
  dir.WritePlayers({"Ann", "Bob"});
  PrepareNode(dir, 1, 1, TodayDayNumber());
  fs::resize_file(dir.File("PLAYER.DAT"), kGiB);
  fs::resize_file(dir.File("YULDEN.DTE"), kGiB);
  ProgramRun run(dir, OnNode(1));
  ASSERT_NO_FATAL_FAILURE(AnswerRepeatVisit(run));
  EXPECT_EQ(fs::file_size(dir.File("YULDEN.DTE")), kGiB);
  // Player 1's record, read without reading the whole gigabyte.
  std::ifstream stamps(dir.File("YULDEN.DTE"), std::ios::binary);
  std::string stamp(4, '\0');
  stamps.seekg(4).read(stamp.data(), 4);
  const auto today = static_cast<std::uint32_t>(TodayDayNumber());
  EXPECT_EQ(stamp, (std::string{static_cast<char>(today), static_cast<char>(today >> 8),
                                static_cast<char>(today >> 16), static_cast<char>(today >> 24)}));
  std::printf("[ measure  ] visit with a 1 GiB PLAYER.DAT and YULDEN.DTE: peak %ld KiB\n",
              run.PeakMemoryKib());
  EXPECT_FALSE(dir.Exists("DEBUG.MUL")) << dir.ReadFile("DEBUG.MUL");
  // Under the sanitizer, its own shadow memory too.
  constexpr long kMostKib = kSanitized ? 256 * 1024 : 16 * 1024;
  EXPECT_LT(run.PeakMemoryKib(), kMostKib);
}

TEST(HostileFilesTest, TheDayStampIsNeverWrittenThroughASymbolicLink) {
  LordDir dir;
  dir.WritePlayers({"Ann", "Bob"});
  PrepareNode(dir, 1, 1, kLongAgo);
  fs::create_directory(dir.File("elsewhere"));
  fs::rename(dir.File("YULDEN.DTE"), dir.File("elsewhere/target"));
  fs::create_symlink("elsewhere/target", dir.File("YULDEN.DTE"));
  const std::string before = dir.ReadFile("elsewhere/target");
  ProgramRun run(dir, OnNode(1));
  if (run.ReadUntil("<MORE>")) run.SendKeys(" ");
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_EQ(dir.ReadFile("elsewhere/target"), before);
  EXPECT_TRUE(fs::is_symlink(dir.File("YULDEN.DTE")));
  const std::vector<std::string> faults = LogFaults(dir);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("YULDEN.DTE"), std::string::npos) << faults[0];
  EXPECT_EQ(
      Unexpected(dir, {"INFO.1", "PLAYER.DAT", "YULDEN.DTE", "yulden1", "DEBUG.MUL", "elsewhere"}),
      std::set<std::string>{});
}

TEST(HostileFilesTest, LordsOwnFilesWorkAsSymbolicLinks) {
  LordDir dir;
  dir.WritePlayers({"Ann", "Bob"});
  PrepareNode(dir, 1, 1, TodayDayNumber());
  dir.WriteFile("LogNow.TXT", "");
  fs::create_directory(dir.File("data"));
  for (const char* name : {"INFO.1", "PLAYER.DAT", "LogNow.TXT"}) {
    fs::rename(dir.File(name), dir.File(std::string("data/") + name));
    fs::create_symlink(std::string("data/") + name, dir.File(name));
  }
  ProgramRun run(dir, OnNode(1));
  ASSERT_NO_FATAL_FAILURE(AnswerRepeatVisit(run));
  EXPECT_FALSE(dir.Exists("DEBUG.MUL")) << dir.ReadFile("DEBUG.MUL");
  for (const char* name : {"INFO.1", "PLAYER.DAT", "LogNow.TXT"})
    EXPECT_TRUE(fs::is_symlink(dir.File(name))) << name;
  EXPECT_NE(WholePraiseEntries(dir.ReadFile("data/LogNow.TXT"), {"Bob"}), -1);
}

TEST(HostileFilesTest, ACommPortThatIsNoDescriptorNumberIsLoggedByName) {
  for (const char* port : {"abc", "1e30", "", "-1", "5x"}) {
    SCOPED_TRACE(port);
    LordDir dir;
    dir.WritePlayers({"Ann", "Bob"});
    DropFile drop;
    drop.playerNumber = 1;
    drop.commPort = port;
    dir.WriteDayStamp(1, TodayDayNumber());
    ProgramRun run(dir, CallsIn(dir, 1, drop, OnNode(1)));
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    const std::vector<std::string> faults = LogFaults(dir);
    ASSERT_EQ(faults.size(), 1u) << run.Describe();
    EXPECT_NE(faults[0].find("\"" + std::string(port) + "\""), std::string::npos) << faults[0];
    EXPECT_FALSE(run.LocalScreen().Contains("CARRIER")) << run.Describe();
    EXPECT_EQ(Unexpected(dir, {"INFO.1", "PLAYER.DAT", "YULDEN.DTE", "yulden1", "DEBUG.MUL"}),
              std::set<std::string>{});
  }
}

TEST(HostileFilesTest, ALocalCallersCommPortIsNeverLookedAt) {
  LordDir dir;
  dir.WritePlayers({"Ann", "Bob"});
  DropFile drop;
  drop.playerNumber = 1;
  drop.commPort = "abc";
  drop.baudRate = 0;
  dir.WriteDayStamp(1, TodayDayNumber());
  RunOptions options = CallsIn(dir, 1, drop, OnNode(1));
  options.line = RunOptions::Line::kNone;
  options.keyboard = RunOptions::Keyboard::kPipe;
  ProgramRun run(dir, options);
  ASSERT_TRUE(run.ReadLocalUntil("Press a key, ")) << run.Describe();
  run.SendLocalKeys("x ");
  EXPECT_TRUE(run.ReadLocalUntil("Escorting")) << run.Describe();
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_FALSE(dir.Exists("DEBUG.MUL")) << dir.ReadFile("DEBUG.MUL");
}

// ---- The registry ---------------------------------------------------------

RunOptions InstallerRun(const char* mode) {
  RunOptions options;
  options.args = {mode};
  options.line = RunOptions::Line::kNone;
  options.keyboard = RunOptions::Keyboard::kPipe;
  return options;
}

TEST(HostileRegistryTest, UninstallRewritesTheRegistryUnderItsLock) {
  LordDir dir;
  const std::string entry = dir.File("yulden") + " *";
  dir.WriteLines("3rdparty.dat", {kComment, "/bbs/other *", "`2Other", entry, kTitle});
  dir.WriteFile("3rdparty.daX", "K\r\n");
  ProgramRun run(dir, InstallerRun("UNINSTALL"));
  run.SendLocalKeys("Y");
  ASSERT_TRUE(run.ReadLocalUntil(kWaiting)) << run.Describe();
  // Meanwhile the node that holds the lock installs another module.
  dir.WriteLines("3rdparty.dat",
                 {kComment, "/bbs/other *", "`2Other", entry, kTitle, "/bbs/new *", "`2New"});
  run.Settle(milliseconds(300));
  EXPECT_FALSE(run.LocalScreen().Contains("disconnected")) << run.Describe();
  fs::remove(dir.File("3rdparty.daX"));
  ASSERT_TRUE(run.ReadLocalUntil("Erase YULDEN files?")) << run.Describe();
  run.SendLocalKeys("n\n");
  run.CloseKeyboard();
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_EQ(dir.ReadLines("3rdparty.dat"),
            (std::vector<std::string>{kComment, "/bbs/other *", "`2Other", "/bbs/new *", "`2New"}));
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"3rdparty.dat", "yulden"}));
}

TEST(HostileRegistryTest, InstallKeepsWhatAnotherNodeWroteWhileItWaitedForTheLock) {
  LordDir dir;
  dir.WriteLines("3rdparty.dat", {kComment, "/bbs/other *", "`2Other"});
  dir.WriteFile("3rdparty.daX", "K\r\n");
  ProgramRun run(dir, InstallerRun("INSTALL"));
  run.CloseKeyboard();
  ASSERT_TRUE(run.ReadLocalUntil(kWaiting)) << run.Describe();
  dir.WriteLines("3rdparty.dat", {kComment, "/bbs/other *", "`2Other", "/bbs/new *", "`2New"});
  fs::remove(dir.File("3rdparty.daX"));
  EXPECT_EQ(run.Wait(), 0) << run.Describe();
  EXPECT_EQ(dir.ReadLines("3rdparty.dat"),
            (std::vector<std::string>{kComment, "/bbs/other *", "`2Other", "/bbs/new *", "`2New",
                                      dir.File("yulden") + " *", kTitle}));
  EXPECT_FALSE(dir.Exists("3rdparty.daX"));
}

TEST(HostileRegistryTest, AFinalCtrlZEndsTheRegistry) {
  for (const std::string& tail : {std::string("\x1a"), std::string("\x1a\r\n")}) {
    LordDir dir;
    dir.WriteFile("3rdparty.dat", CrLfLines({kComment, "/bbs/other *", "`2Other"}) + tail);
    ProgramRun run(dir, InstallerRun("INSTALL"));
    run.CloseKeyboard();
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    EXPECT_EQ(dir.ReadFile("3rdparty.dat"),
              CrLfLines({kComment, "/bbs/other *", "`2Other", dir.File("yulden") + " *", kTitle}));
  }
}

}  // namespace
}  // namespace yulden::e2e
