// The board recipes of sample/boards, run with the real server programs and
// a real client in a pseudo-terminal, as a new sysop would: a first visit, a
// repeat visit the same day and a caller who hangs up, each through the
// board script yulden-board. A recipe whose programs are missing is skipped
// with the reason (scripts/deps installs them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_client.h"

namespace yulden::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kLongAgo = 35065;
constexpr const char* kTelnet = "/usr/bin/telnet";

std::string Recipe(const std::string& name) {
  return std::string(YULDEN_SOURCE_DIR) + "/sample/boards/" + name;
}

// A server program of a recipe, in a process group of its own (ended with
// it), its standard error read by the test.
class Server {
 public:
  Server(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int err[2];
    if (pipe2(err, O_CLOEXEC) != 0) return;
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err[1], 2);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(err[1]);
    err_ = err[0];
  }
  ~Server() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (err_ >= 0) close(err_);
  }
  // Reads its standard error until `pattern` has matched `count` times.
  bool Logged(const std::regex& pattern, int count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    for (;;) {
      const auto found = std::distance(std::sregex_iterator(log_.begin(), log_.end(), pattern),
                                       std::sregex_iterator());
      if (found >= count) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(err_, buffer, sizeof buffer);
      if (n <= 0) return false;
      log_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  const std::string& Log() const { return log_; }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  std::string log_;
};

// A LORD directory that player 1, Bob, has not visited today; Ann is the
// friend.
void PrepareLord(const LordDir& dir) {
  dir.WritePlayers({"`@Ann", "`2Bob"});
  dir.WriteDayStamp(0, kLongAgo);
  dir.WriteDayStamp(1, kLongAgo);
  fs::copy_file(YULDEN_BIN, dir.File("yulden"));
}

bool Has(const std::vector<std::string>& screens, const std::string& text) {
  return std::find(screens.begin(), screens.end(), text) != screens.end();
}

// The three callers of every recipe, each a client started by `client`: a
// first visit, a repeat visit, and a caller who hangs up at the refusal.
// `ended(n)` waits until the board has seen n callers go.
void ThreeCallers(const LordDir& dir, const std::function<std::unique_ptr<PtyClient>()>& client,
                  const std::function<bool(int)>& ended) {
  {
    SCOPED_TRACE("a first visit");
    std::unique_ptr<PtyClient> caller = client();
    const std::vector<std::string> screens = caller->PlayVisit();
    ASSERT_FALSE(screens.empty()) << caller->Screen();
    EXPECT_TRUE(Has(screens, "Your wish ")) << caller->Screen();
    EXPECT_EQ(caller->Wait(), 0);
    ASSERT_TRUE(ended(1));
    EXPECT_EQ(dir.ReadDayStamp(1), TodayDayNumber());
    EXPECT_TRUE(dir.Exists("Mail0.DAT"));  // the present sent to Ann
  }
  {
    SCOPED_TRACE("a repeat visit");
    std::unique_ptr<PtyClient> caller = client();
    const std::vector<std::string> screens = caller->PlayVisit();
    ASSERT_FALSE(screens.empty()) << caller->Screen();
    EXPECT_TRUE(Has(screens, "Press a key, ")) << caller->Screen();
    EXPECT_FALSE(Has(screens, "Your wish ")) << caller->Screen();
    EXPECT_EQ(caller->Wait(), 0);
    ASSERT_TRUE(ended(2));
  }
  {
    SCOPED_TRACE("a caller who hangs up");
    std::unique_ptr<PtyClient> caller = client();
    ASSERT_TRUE(caller->ReadUntil("Press a key, ")) << caller->Screen();
    caller->HangUp();
    caller->Wait();
    ASSERT_TRUE(ended(3));
  }
  // Nothing left behind: no lock file, no fault.
  for (const std::string& name : dir.FileNames()) {
    EXPECT_NE(name.back(), 'X') << name;
    EXPECT_NE(name, "DEBUG.MUL") << dir.ReadFile("DEBUG.MUL");
  }
}

TEST(BoardRecipesTest, TcpserverWithATelnetClient) {
  if (access("/usr/bin/tcpserver", X_OK) != 0) GTEST_SKIP() << "no tcpserver (ucspi-tcp)";
  if (access(kTelnet, X_OK) != 0) GTEST_SKIP() << "no telnet client (inetutils-telnet)";
  LordDir dir;
  PrepareLord(dir);
  const std::string port = std::to_string(FreeTcpPort());
  Server server({"/bin/sh", Recipe("tcpserver")},
                {"PATH=/usr/bin:/bin", "HOST=127.0.0.1", "PORT=" + port, "LORD_DIR=" + dir.Path(),
                 "BOARD=" + Recipe("yulden-board"), "PLAYER=1", "PLAYER_NAME=`2Bob",
                 "YULDEN_BBS_NAME=Test BBS"});
  ASSERT_TRUE(server.Logged(std::regex("tcpserver: status: 0/9"))) << server.Log();
  ThreeCallers(
      dir, [&] { return std::make_unique<PtyClient>(std::vector<std::string>{kTelnet, "127.0.0.1", port}); },
      [&](int n) { return server.Logged(std::regex("tcpserver: end [0-9]+ status 0"), n); });
  // Telnet took single keys: the door negotiated (YULDEN_TELNET from the
  // board script), or the first visit would not have gone through.
}

TEST(BoardRecipesTest, TheSystemdUnitsPassVerify) {
  if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
  LordDir units;
  // The units as a sysop installs them, the LORD directory's path made real.
  for (const char* name : {"yulden.socket", "yulden@.service", "serial-line@.service"}) {
    std::ifstream in(Recipe(name));
    std::stringstream text;
    text << in.rdbuf();
    units.WriteFile(name, std::regex_replace(text.str(), std::regex("/home/bbs/lord"), units.Path()));
  }
  fs::copy_file(Recipe("yulden-board"), units.File("yulden-board"));
  const std::string command = "cd " + units.Path() +
                              " && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify ./yulden.socket"
                              " ./yulden@.service ./serial-line@.service 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) said += buffer;
  const int status = pclose(out);
  // A user "bbs" may be missing here: that is the one thing a sysop sets.
  said = std::regex_replace(said, std::regex(".*(User|user).*bbs.*\n"), "");
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said, "");
}

}  // namespace
}  // namespace yulden::e2e
