#include "hostfiles/news_mail.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hostfiles/file_lock.h"
#include "hostfiles/file_user.h"
#include "hostfiles/run_files.h"
#include "platform/case_blind_lookup.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

using e2e::LordDir;

TEST(NewsSeparator, IsTheExactLine) {
  EXPECT_EQ(NewsSeparator, "`.                                `2-`0=`2-`0=`2-`0=`2-");
  // Two characters for "`.", 32 spaces, and seven groups of three such as "`2-" make 55.
  EXPECT_EQ(NewsSeparator.size(), 55u);
  EXPECT_EQ(NewsSeparator.substr(2, 32), std::string(32, ' '));
}

TEST(NewsEntry, EndsWithTheSeparator) {
  EXPECT_EQ(NewsEntry({"  one"}), (Lines{"  one", std::string(NewsSeparator)}));
  EXPECT_EQ(NewsEntry({"  one", "  two"}), (Lines{"  one", "  two", std::string(NewsSeparator)}));
}

TEST(MailCommand, IsABackQuoteALetterAndTheAmount) {
  const std::tuple<char, int, std::string> cases[] = {
      {'G', 1500, "`G1500"}, {';', 12, "`;12"}, {'}', 1, "`}1"},
      {'S', 0, "`S"},        {'M', 3, "`M3"},   {'D', 40, "`D40"},
  };
  for (const auto& [letter, amount, line] : cases) EXPECT_EQ(MailCommand(letter, amount), line);
}

TEST(MailPaths, OwnAndFriendsMailBesideTheProgram) {
  // The two paths differ in the case of "Mail", which decides the name only when the file is
  // created; an existing file is found under either spelling.
  EXPECT_EQ(OwnMailPath("/bbs/lord/", 12), "/bbs/lord/MAIL12.DAT");
  EXPECT_EQ(FriendMailPath("/bbs/lord/", 0), "/bbs/lord/Mail0.DAT");
  EXPECT_EQ(NewsPath("/bbs/lord/"), "/bbs/lord/LogNow.TXT");
}

class AppendLinesTest : public ::testing::Test {
 protected:
  LordDir dir;
  FakeRun t;
};

TEST_F(AppendLinesTest, CreatesTheFileThenAddsToItUnderTheLock) {
  AppendLines(t.files, NewsPath(dir.Dir()), NewsEntry({"  Bob was here."}));
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"),
            "  Bob was here.\r\n" + std::string(NewsSeparator) + "\r\n");
  AppendLines(t.files, NewsPath(dir.Dir()), {"`S", "`S", "`S"});
  EXPECT_EQ(dir.ReadFile("LogNow.TXT"),
            "  Bob was here.\r\n" + std::string(NewsSeparator) + "\r\n`S\r\n`S\r\n`S\r\n");
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"LogNow.TXT"}));
  EXPECT_EQ(t.terminal.written, "");
}

TEST(NameAtMailLineStart, LeavesOutEveryMailCommandCodeAtTheStart) {
  const std::pair<std::string, std::string> cases[] = {
      {"`G30000", "30000"},
      {"`G`;`}`S`M`DBob", "Bob"},
      {"`S`Sam", "am"},
      {"`@Ann", "`@Ann"},
      {"Ann`G5", "Ann`G5"},
      {"`g5", "`g5"},
      {" `G5", " `G5"},
      {"`", "`"},
      {"", ""},
  };
  for (const auto& [name, written] : cases) EXPECT_EQ(NameAtMailLineStart(name), written) << name;
}

TEST_F(AppendLinesTest, ALineBreakInsideALineMakesNoLineOfItsOwn) {
  // A friend's name from PLAYER.DAT, a player's from the drop file.
  AppendLines(t.files, FriendMailPath(dir.Dir(), 3), {"From Ann\r\n`G5000", "`G10", "Bob\nby\r"});
  // The breaks are dropped, not replaced, so "`G5000" ends up in the middle of a line, where it is
  // no command; "`G10", a line of its own from the start, stays one.
  EXPECT_EQ(dir.ReadFile("Mail3.DAT"), "From Ann`G5000\r\n`G10\r\nBobby\r\n");
}

TEST_F(AppendLinesTest, UsesTheFileAndLockOfAnySpelling) {
  dir.WriteFile("MAIL0.DAT", "old\r\n");
  dir.WriteFile("MAIL0.DAX", "K\r\n");
  // Set up beforehand because AppendLines waits inside the call: the other node's lock goes away
  // three seconds into that wait, on the test's clock.
  t.clock.At(t.clock.Now() + 3 * kSecond, [&] { RemoveFile(dir.File("MAIL0.DAX")); });
  AppendLines(t.files, FriendMailPath(dir.Dir(), 0), {"`G100"});
  EXPECT_NE(t.terminal.written.find("Waiting for file access... "), std::string::npos);
  EXPECT_EQ(dir.ReadFile("MAIL0.DAT"), "old\r\n`G100\r\n");
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"MAIL0.DAT"}));
}

TEST_F(AppendLinesTest, AFailedWriteIsAFaultAndLeavesNoLock) {
  // A directory under the mail file's name makes the append throw before UnlockFile is reached, so
  // the lock has to go while the exception leaves AppendLines.
  ASSERT_EQ(mkdir((dir.File("MAIL5.DAT")).c_str(), 0700), 0);
  EXPECT_THROW(AppendLines(t.files, OwnMailPath(dir.Dir(), 5), {"`G1"}), std::runtime_error);
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"MAIL5.DAT"}));
  EXPECT_THROW(AppendLines(t.files, dir.Dir() + "gone/LogNow.TXT", {"x"}), std::runtime_error);
}

// A node's side of the lock waits, in a process of its own: each pause
// lasts until a file of the directory is deleted (the other node's release of
// its lock) or, as a guard against a hang, ten seconds. A pause that ends
// without a release would be one of the 30 waits before a take-over: a
// clock that merely runs fast would let a node that is slow under load (a
// sync, a moment without a core) be taken over, as LORD's rule wants.
class NodeUser : public FileUser {
 public:
  NodeUser(std::string dir, std::vector<std::string> locks)
      : dir_(std::move(dir)), locks_(std::move(locks)) {}
  RunFiles& Files() override { return held_; }
  void SetColor(int, int) override {}
  void ShowAt(int, int, std::string_view text) override { shown += text; }
  void PauseForLock(int) override {
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, dir_.c_str(), IN_DELETE) < 0)
      throw std::runtime_error("inotify");
    // Watched before the look: a release between the two is not missed.
    bool held = false;
    for (const std::string& lock : locks_) held |= access(lock.c_str(), F_OK) == 0;
    pollfd p{watch, POLLIN, 0};
    if (held) poll(&p, 1, 10'000);
    close(watch);
  }
  void Log(std::string_view line) override { log += line; }

  std::string shown, log;

 private:
  std::string dir_;
  std::vector<std::string> locks_;
  RunFiles held_;
};

// A node appending its entries, in a process of its own. Between the
// appends it counts in a file under the lock, a read and a rewrite that would
// lose counts if both nodes held the lock at once. After each use it rests
// a moment, as a node does between its uses; one that went straight back
// would starve the other into a take-over.
[[noreturn]] void RunNode(const std::string& dir, const std::string& newsPath,
                          const std::string& counterPath, char node, int entries) {
  int status = 0;
  try {
    NodeUser files(dir, {LockName(newsPath), LockName(counterPath)});
    const timespec rest{0, 200'000};
    for (int i = 0; i < entries; ++i) {
      std::string n = std::to_string(i);
      AppendLines(files, newsPath,
                  NewsEntry({std::string("  node ") + node + " entry " + n, "  second line " + n}));
      nanosleep(&rest, nullptr);
      FileLock lock = LockFile(files, counterPath);
      std::string count = ReadWholeFile(counterPath);
      ReplaceFile(counterPath, std::to_string(std::stoi(count) + 1));
      UnlockFile(lock);
      nanosleep(&rest, nullptr);
    }
    if (files.shown.find("Denied") != std::string::npos) status = 2;
  } catch (...) {
    // No exception may leave the child, which would otherwise go on as a second copy of the test
    // program.
    status = 1;
  }
  _exit(status);
}

TEST(AppendLinesAcrossProcesses, EntriesStayWholeAndInOrder) {
  LordDir dir;
  const std::string news = NewsPath(dir.Dir());
  const std::string counter = dir.File("Counter.Dat");
  dir.WriteFile("Counter.Dat", "0");
  constexpr int kEntries = 1000;
  pid_t nodes[2];
  for (int i = 0; i < 2; ++i) {
    nodes[i] = fork();
    ASSERT_GE(nodes[i], 0);
    if (nodes[i] == 0) {
      if (chdir(dir.Dir().c_str()) != 0) _exit(1);  // its DEBUG.MUL stays in the test
      RunNode(dir.Dir(), news, counter, static_cast<char>('A' + i), kEntries);
    }
  }
  for (pid_t pid : nodes) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 1) << "a node failed";
    EXPECT_NE(WEXITSTATUS(status), 2) << "a node took the lock over";
  }

  std::string bytes = dir.ReadFile("LogNow.TXT");
  std::map<char, int> next{{'A', 0}, {'B', 0}};
  std::size_t pos = 0;
  auto line = [&] {
    std::size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) return std::string("<no line end>");
    std::string text = bytes.substr(pos, end - pos);
    pos = end + 2;
    return text;
  };
  while (pos < bytes.size()) {
    std::string first = line();
    ASSERT_EQ(first.rfind("  node ", 0), 0u) << first;
    char node = first[7];
    ASSERT_TRUE(next.count(node)) << first;
    std::string n = std::to_string(next[node]++);
    ASSERT_EQ(first, std::string("  node ") + node + " entry " + n);
    ASSERT_EQ(line(), "  second line " + n);
    ASSERT_EQ(line(), std::string(NewsSeparator));
  }
  EXPECT_EQ(next['A'], kEntries);
  EXPECT_EQ(next['B'], kEntries);
  EXPECT_EQ(dir.ReadFile("Counter.Dat"), std::to_string(2 * kEntries));
  EXPECT_EQ(dir.FileNames(), (std::set<std::string>{"Counter.Dat", "LogNow.TXT"}));  // no lock left
}

}  // namespace
}  // namespace yulden
