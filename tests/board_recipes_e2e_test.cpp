// The board recipes of sample/boards, run with the real server programs and
// a real client in a pseudo-terminal, as a new sysop would: a first visit, a
// repeat visit the same day and a caller who hangs up, each through the
// board script yulden-board. A recipe whose programs are missing is skipped
// with the reason (scripts/deps installs them).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_client.h"
#include "tests/support/sanitized.h"
#include "tests/support/syscall_trace.h"
#include "tests/support/whole_file.h"

namespace yulden::e2e {
namespace {

namespace fs = std::filesystem;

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
    Stop();
    if (err_ >= 0) close(err_);
  }
  void Stop() {
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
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

// A LORD directory of two players, Bob and Ann, neither of whom has
// visited today; `bobFirst` makes Bob player 0, else player 1. The program
// and the board script lie in it, as a sysop places them.
void PrepareLord(const LordDir& dir, bool bobFirst) {
  dir.WritePlayers(bobFirst ? std::vector<std::string>{"`2Bob", "`@Ann"}
                            : std::vector<std::string>{"`@Ann", "`2Bob"});
  dir.WriteDayStamp(0, kLongAgo);
  dir.WriteDayStamp(1, kLongAgo);
  fs::copy_file(YULDEN_BIN, dir.File("yulden"));
  fs::copy_file(Recipe("yulden-board"), dir.File("yulden-board"));
}

// Waits until no door holds node 1 (yulden-board's lock on it is free).
bool NodeOneFree(const LordDir& dir) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = open(dir.File(".yulden-node1.lock").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    if (free) return true;
    usleep(20'000);
  }
  return false;
}

bool Has(const std::vector<std::string>& screens, const std::string& text) {
  return std::find(screens.begin(), screens.end(), text) != screens.end();
}

// The three callers of every recipe, each a client started by `client`,
// each player `player`: a first visit, a repeat visit, and a caller who
// hangs up at the refusal. `ended(n)` waits until the board has seen n
// callers go.
// A client that stays when the door has ended (picocom) is quit with `quit`
// typed, and `dropLine` takes the line away where the client's hang-up is
// not the line's.
struct Ending {
  std::string quit;
  std::function<void()> dropLine;
};

void ThreeCallers(const LordDir& dir, int player,
                  const std::function<std::unique_ptr<PtyClient>()>& client,
                  const std::function<bool(int)>& ended, const Ending& ending = {}) {
  {
    SCOPED_TRACE("a first visit");
    std::unique_ptr<PtyClient> caller = client();
    ASSERT_NE(caller, nullptr);
    const std::vector<std::string> screens = caller->PlayVisit();
    ASSERT_FALSE(screens.empty()) << caller->Screen();
    EXPECT_TRUE(Has(screens, "Your wish ")) << caller->Screen();
    caller->Type(ending.quit);
    EXPECT_EQ(caller->Wait(), 0);
    ASSERT_TRUE(ended(1));
    EXPECT_EQ(dir.ReadDayStamp(player), TodayDayNumber());
    // The present sent to Ann, the other player.
    EXPECT_TRUE(dir.Exists("Mail" + std::to_string(1 - player) + ".DAT"));
  }
  {
    SCOPED_TRACE("a repeat visit");
    std::unique_ptr<PtyClient> caller = client();
    ASSERT_NE(caller, nullptr);
    const std::vector<std::string> screens = caller->PlayVisit();
    ASSERT_FALSE(screens.empty()) << caller->Screen();
    EXPECT_TRUE(Has(screens, "Press a key, ")) << caller->Screen();
    EXPECT_FALSE(Has(screens, "Your wish ")) << caller->Screen();
    caller->Type(ending.quit);
    EXPECT_EQ(caller->Wait(), 0);
    ASSERT_TRUE(ended(2));
  }
  {
    SCOPED_TRACE("a caller who hangs up");
    std::unique_ptr<PtyClient> caller = client();
    ASSERT_NE(caller, nullptr);
    ASSERT_TRUE(caller->ReadUntil("Press a key, ")) << caller->Screen();
    caller->HangUp();
    caller->Wait();
    if (ending.dropLine) ending.dropLine();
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
  PrepareLord(dir, false);
  const std::string port = std::to_string(FreeTcpPort());
  Server server({"/bin/sh", Recipe("tcpserver")},
                {"PATH=/usr/bin:/bin", "HOST=127.0.0.1", "PORT=" + port, "LORD_DIR=" + dir.Path(),
                 "BOARD=" + Recipe("yulden-board"), "PLAYER=1", "PLAYER_NAME=`2Bob",
                 "YULDEN_BBS_NAME=Test BBS"});
  ASSERT_TRUE(server.Logged(std::regex("tcpserver: status: 0/9"))) << server.Log();
  ThreeCallers(
      dir, 1,
      [&] {
        return std::make_unique<PtyClient>(std::vector<std::string>{kTelnet, "127.0.0.1", port});
      },
      [&](int n) { return server.Logged(std::regex("tcpserver: end [0-9]+ status 0"), n); });
  // Telnet took single keys: the door negotiated (YULDEN_TELNET from the
  // board script), or the first visit would not have gone through.
}

// xinetd starts inetutils' telnetd, which negotiates itself and runs the
// board script, from the LORD directory, in place of login: player 0.
TEST(BoardRecipesTest, XinetdWithTelnetdAndATelnetClient) {
  if (access("/usr/sbin/xinetd", X_OK) != 0) GTEST_SKIP() << "no xinetd";
  if (access("/usr/sbin/telnetd", X_OK) != 0) GTEST_SKIP() << "no telnetd (inetutils-telnetd)";
  if (access(kTelnet, X_OK) != 0) GTEST_SKIP() << "no telnet client (inetutils-telnet)";
  if (geteuid() != 0) GTEST_SKIP() << "telnetd's logins need root";
  LordDir dir;
  PrepareLord(dir, true);
  const std::string port = std::to_string(FreeTcpPort());
  std::string config = std::regex_replace(ReadWholeFile(Recipe("xinetd-telnetd")),
                                          std::regex("/home/bbs/lord"), dir.Path());
  config = std::regex_replace(config, std::regex("port( +)= 2323"), "port$1= " + port);
  LordDir etc;
  etc.WriteFile("yulden", config);
  Server server({"/usr/sbin/xinetd", "-dontfork", "-filelog", "/dev/stderr", "-pidfile",
                 etc.File("pid"), "-f", etc.File("yulden")},
                {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"});
  ASSERT_TRUE(server.Logged(std::regex("Started working: 1 available service"))) << server.Log();
  ThreeCallers(
      dir, 0,
      [&] {
        return std::make_unique<PtyClient>(std::vector<std::string>{kTelnet, "127.0.0.1", port});
      },
      [&](int) { return NodeOneFree(dir); });
}

// The board script's map of logins to players, with a stand-in for the door
// that shows the drop file it was given: each caller by a login from an
// environment variable (as a front end that authenticates sets it), against
// a map with good entries and hostile ones. All callers at once: a refused
// one shows its notice for a few seconds.
TEST(BoardScriptTest, PicksEachCallersPlayerByTheLoginAndRefusesTheRest) {
  LordDir dir;
  PrepareLord(dir, false);  // Ann is player 0, Bob player 1
  fs::remove(dir.File("yulden"));
  dir.WriteFile("yulden", "#!/bin/sh\ncat \"INFO.$1\"\n");
  fs::permissions(dir.File("yulden"), fs::perms::owner_all);
  dir.WriteFile("yulden-players",
                "# the sysop's map\n"
                "ann 0\n"
                "\n"
                "bob\t1   # Robert\n"
                "carol 2\r\n"
                "eve 1;touch hacked\n"
                "eve $(touch hacked)\n"
                "eve `touch hacked`\n"
                "eve 1 2\n"
                "eve 010\n"
                "eve -1\n"
                "eve 99999\n"
                "eve ../1\n"
                "* 1\n"
                "-x 1\n"
                "ann;touch 1\n"
                "ann 1\n");  // a second entry for ann: the first holds
  struct Case {
    std::string login;              // the front end's variable, unset when empty
    std::string loginFrom;          // LOGIN_FROM
    std::vector<std::string> drop;  // the drop file's lines 1, 6 and 7; empty: refused
    std::string notice;             // what a refused caller reads
  };
  const std::vector<Case> cases = {
      {"ann", "CALLER", {"0", "`@Ann", "ann"}, ""},
      {"bob", "CALLER", {"1", "`2Bob", "bob"}, ""},
      {"carol", "CALLER", {"2", "Player 2", "carol"}, ""},  // past PLAYER.DAT's records
      {"eve", "CALLER", {}, "The login eve has no LORD player on this board yet."},
      {"mallory", "CALLER", {}, "The login mallory has no LORD player on this board yet."},
      {"*", "CALLER", {}, "This board cannot tell who you are."},
      {"ann;touch hacked", "CALLER", {}, "This board cannot tell who you are."},
      {"../ann", "CALLER", {}, "This board cannot tell who you are."},
      {"", "CALLER", {}, "This board cannot tell who you are."},
      {"ann", "CALLER;touch hacked", {}, "This board cannot tell who you are."},
      {"ann", "", {}, "This board cannot tell who you are."},
  };
  struct Started {
    pid_t pid;
    int out;
  };
  std::vector<Started> started;
  for (const Case& c : cases) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LORD_DIR=" + dir.Path(),
                                    "PLAYER_MAP=" + dir.File("yulden-players"),
                                    "LOGIN_FROM=" + c.loginFrom};
    if (!c.login.empty()) env.push_back("CALLER=" + c.login);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string script = dir.File("yulden-board");
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>(script.c_str()), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(out[1], 1);
      dup2(null, 2);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    close(out[1]);
    started.push_back({pid, out[0]});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("login '" + c.login + "' from '" + c.loginFrom + "'");
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    for (;;) {
      pollfd p{started[i].out, POLLIN, 0};
      if (std::chrono::steady_clock::now() > deadline) break;
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(started[i].out, buffer, sizeof buffer);
      if (n <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    close(started[i].out);
    int status = -1;
    waitpid(started[i].pid, &status, 0);
    EXPECT_EQ(status, 0) << shown;
    if (c.drop.empty()) {
      EXPECT_NE(shown.find(c.notice), std::string::npos) << shown;
      EXPECT_EQ(shown.find("\r\n3\r\n"), std::string::npos) << "a drop file: " << shown;
    } else {
      std::vector<std::string> lines;
      std::istringstream in(shown);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      ASSERT_EQ(lines.size(), 14u) << shown;
      EXPECT_EQ(lines[0], c.drop[0] + "\r");
      EXPECT_EQ(lines[5], c.drop[1] + "\r");
      EXPECT_EQ(lines[6], c.drop[2] + "\r");
    }
  }
  // No entry and no login ran a command of its own.
  EXPECT_FALSE(dir.Exists("hacked"));
  EXPECT_FALSE(dir.Exists("1"));
}

// At its end every process of the given accounts still working in the
// given directory is killed: a login's door that sshd's end did not take
// with it (one that had not yet exited when its caller hung up) must not
// outlive the test, least of all one that spins (a sanitized program's leak
// check at its exit can, on a terminal that is gone). Only this test's
// doors: another run of the suite on the machine may use the same accounts.
class DoorsLeftEnd {
 public:
  DoorsLeftEnd(std::vector<uid_t> uids, std::string dir)
      : uids_(std::move(uids)), dir_(std::move(dir)) {}
  DoorsLeftEnd(const DoorsLeftEnd&) = delete;
  DoorsLeftEnd& operator=(const DoorsLeftEnd&) = delete;
  ~DoorsLeftEnd() {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      struct stat owner {};
      if (stat(entry.path().c_str(), &owner) != 0) continue;
      if (std::find(uids_.begin(), uids_.end(), owner.st_uid) == uids_.end()) continue;
      const std::string cwd = fs::read_symlink(entry.path() / "cwd", error).string();
      if (error || cwd.rfind(dir_, 0) != 0) continue;
      kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
    }
  }

 private:
  std::vector<uid_t> uids_;
  std::string dir_;
};

// sshd with the recipe's Match block, a key of the test's, and ssh -tt as
// the caller: the door on sshd's terminal, run as the account that logged
// in. Three accounts of the recipe's group, in a mount namespace of sshd's
// own whose /etc/passwd and /etc/group hold them too: Ann's and Bob's,
// each mapped to a player of their own, and Eve's, without an entry.
TEST(BoardRecipesTest, SshdWithForceCommandAndSshTtOneAccountAPlayer) {
  if (access("/usr/sbin/sshd", X_OK) != 0) GTEST_SKIP() << "no sshd (openssh-server)";
  if (access("/usr/bin/ssh", X_OK) != 0 || access("/usr/bin/ssh-keygen", X_OK) != 0)
    GTEST_SKIP() << "no ssh client (openssh-client)";
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare (util-linux)";
  if (geteuid() != 0) GTEST_SKIP() << "sshd's logins need root";
  constexpr gid_t kGroup = 64100;
  const std::vector<std::pair<std::string, uid_t>> accounts = {
      {"yulden-ann", 64101}, {"yulden-bob", 64102}, {"yulden-eve", 64103}};
  LordDir dir;
  // Made after the directory, so that it ends first: no door of theirs is
  // left in it.
  const DoorsLeftEnd doorsLeftEnd(
      [&] {
        std::vector<uid_t> uids;
        for (const auto& account : accounts) uids.push_back(account.second);
        return uids;
      }(),
      dir.Path());
  PrepareLord(dir, false);  // Ann is player 0, Bob player 1
  dir.WriteFile("yulden-players", "yulden-ann 0\nyulden-bob 1\n");
  LordDir etc;
  const std::string keygen = "ssh-keygen -q -N '' -t ed25519 -f ";
  ASSERT_EQ(std::system((keygen + etc.File("host_key") + " && " + keygen + etc.File("caller_key") +
                         " && cp " + etc.File("caller_key.pub") + " " + etc.File("authorized_keys"))
                            .c_str()),
            0);
  // The accounts, for sshd alone.
  {
    // Each written on after the machine's own lines.
    std::ostringstream passwd(ReadWholeFile("/etc/passwd"), std::ios::ate);
    std::ostringstream group(ReadWholeFile("/etc/group"), std::ios::ate);
    std::string members;
    for (const auto& [name, uid] : accounts) {
      passwd << name << ":x:" << uid << ":" << kGroup << "::" << etc.Path() << ":/bin/sh\n";
      members += (members.empty() ? "" : ",") + name;
    }
    group << "yulden-bbs:x:" << kGroup << ":" << members << "\n";
    etc.WriteFile("passwd", passwd.str());
    etc.WriteFile("group", group.str());
  }
  // The LORD directory shared through the group, as the recipe says; the
  // keys readable by the accounts.
  ASSERT_EQ(std::system(("cd " + dir.Path() + " && chgrp -R " + std::to_string(kGroup) +
                         " . && chmod -R g+rwX . && chmod g+s . && chmod 755 yulden yulden-board &&"
                         " chmod 644 yulden-players && chmod 755 " +
                         etc.Path() + " && chmod 644 " + etc.File("authorized_keys"))
                            .c_str()),
            0);
  fs::create_directories("/run/sshd");  // sshd's privilege separation
  std::string block = std::regex_replace(ReadWholeFile(Recipe("sshd_config")),
                                         std::regex("/home/bbs/lord"), dir.Path());
  ASSERT_NE(block.find("Match Group bbs"), std::string::npos) << block;
  block = std::regex_replace(block, std::regex("Match Group bbs"), "Match Group yulden-bbs");
  const std::string port = std::to_string(FreeTcpPort());
  etc.WriteFile("sshd_config",
                "Port " + port + "\nListenAddress 127.0.0.1\nHostKey " + etc.File("host_key") +
                    "\nPidFile " + etc.File("pid") + "\nAuthorizedKeysFile " +
                    etc.File("authorized_keys") +
                    "\nPasswordAuthentication no"
                    "\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n" +
                    // A sanitized door's leak check at its exit stops the
                    // door with SIGSTOP, which the SIGCONT of its terminal's
                    // hang-up can cancel, leaving it spinning: its logins go
                    // without it (every other test's runs keep it).
                    (kSanitized ? "SetEnv ASAN_OPTIONS=detect_leaks=0\n" : "") + block);
  Server server({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                 "mount --bind \"$0\" /etc/passwd && mount --bind \"$1\" /etc/group &&"
                 " exec /usr/sbin/sshd -D -e -f \"$2\"",
                 etc.File("passwd"), etc.File("group"), etc.File("sshd_config")},
                {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"});
  ASSERT_TRUE(server.Logged(std::regex("Server listening on 127\\.0\\.0\\.1 port " + port)))
      << server.Log();
  auto caller = [&](const std::string& account) {
    return std::make_unique<PtyClient>(std::vector<std::string>{
        "/usr/bin/ssh", "-tt", "-i", etc.File("caller_key"), "-p", port, "-o",
        "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes",
        "-o", "LogLevel=ERROR", account + "@127.0.0.1"});
  };
  {
    SCOPED_TRACE("Eve, who has no entry: a notice and no visit");
    std::unique_ptr<PtyClient> eve = caller("yulden-eve");
    EXPECT_TRUE(eve->ReadUntil("The login yulden-eve has no LORD player on this board yet."))
        << eve->Screen() << server.Log();
    EXPECT_EQ(eve->Wait(), 0);
    EXPECT_EQ(dir.ReadDayStamp(0), kLongAgo);
    EXPECT_EQ(dir.ReadDayStamp(1), kLongAgo);
    for (const std::string& name : dir.FileNames()) EXPECT_NE(name.rfind("INFO.", 0), 0u) << name;
  }
  {
    SCOPED_TRACE("Ann, player 0");
    ThreeCallers(
        dir, 0, [&] { return caller("yulden-ann"); }, [&](int) { return NodeOneFree(dir); });
    EXPECT_EQ(dir.ReadDayStamp(1), kLongAgo);
  }
  {
    SCOPED_TRACE("Bob, player 1: a first visit of his own the same day");
    // Ann's own mail, made by her visit: Bob's present to her goes there.
    const std::size_t annsMail = dir.ReadFile("MAIL0.DAT").size();
    ASSERT_GT(annsMail, 0u);
    // Made by the door as Ann's account, in the group that they share.
    struct stat made {};
    ASSERT_EQ(stat(dir.File("MAIL0.DAT").c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, accounts[0].second);
    EXPECT_EQ(made.st_gid, kGroup);
    std::unique_ptr<PtyClient> bob = caller("yulden-bob");
    const std::vector<std::string> screens = bob->PlayVisit();
    EXPECT_TRUE(Has(screens, "Your wish ")) << bob->Screen();
    EXPECT_EQ(bob->Wait(), 0);
    ASSERT_TRUE(NodeOneFree(dir));
    EXPECT_EQ(dir.ReadDayStamp(1), TodayDayNumber());
    EXPECT_GT(dir.ReadFile("MAIL0.DAT").size(), annsMail);  // his present to Ann
    EXPECT_FALSE(dir.Exists("DEBUG.MUL")) << dir.ReadFile("DEBUG.MUL");
  }
}

// ---- A serial line ----
// The serial recipe as systemd runs its unit: its ExecStart (yulden-answer
// holding the line, yulden-board for each call) with its Environment=, the
// device's name for %I. Each call's line is a socat pair of pseudo-terminals,
// one end the door's device (/dev/<name>), the other the caller's, who runs
// picocom on it and calls with a key (the line has no modem lines); the line
// hangs up when socat ends, as a modem's call does.

std::string AnswerProgram() {
  return (fs::path(YULDEN_BIN).parent_path() / "yulden-answer").string();
}

// The unit's command line and environment for a LORD directory and a
// device; `settings` stand in for the unit's own.
struct SerialUnit {
  std::vector<std::string> argv;
  std::vector<std::string> env;
};

SerialUnit ReadSerialUnit(const LordDir& dir, const std::string& device,
                          const std::map<std::string, std::string>& settings = {}) {
  std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}};
  SerialUnit unit;
  std::ifstream in(Recipe("serial-line@.service"));
  for (std::string text; std::getline(in, text);) {
    const std::size_t eq = text.find('=');
    if (text.empty() || text[0] == '#' || eq == std::string::npos) continue;
    const std::string key = text.substr(0, eq);
    std::string value =
        std::regex_replace(text.substr(eq + 1), std::regex("/home/bbs/lord"), dir.Path());
    value = std::regex_replace(value, std::regex("%I"), device);
    std::istringstream words(value);
    for (std::string word; words >> word;) {
      if (key == "ExecStart") unit.argv.push_back(word);
      const std::size_t is = word.find('=');
      if (key == "Environment" && is != std::string::npos)
        env[word.substr(0, is)] = word.substr(is + 1);
    }
  }
  for (const auto& [name, value] : settings) env[name] = value;
  for (const auto& [name, value] : env) unit.env.push_back(name + "=" + value);
  return unit;
}

// One call: its line, and its caller in picocom, who has called with a key.
class SerialCall {
 public:
  SerialCall(const std::string& device, const std::string& callerEnd) : link_("/dev/" + device) {
    fs::remove(link_);
    fs::remove(callerEnd);
    socat_ = std::make_unique<Server>(
        std::vector<std::string>{"/usr/bin/socat", "-d", "-d", "pty,raw,echo=0,link=" + link_,
                                 "pty,raw,echo=0,link=" + callerEnd},
        std::vector<std::string>{"PATH=/usr/bin:/bin"});
    if (!socat_->Logged(std::regex("starting data transfer loop"))) return;
    caller_ = std::make_unique<PtyClient>(
        std::vector<std::string>{"/usr/bin/picocom", "-b", "38400", callerEnd});
    if (!caller_->ReadUntil("Terminal ready")) {
      caller_.reset();
      return;
    }
    caller_->Type("\r");
  }
  ~SerialCall() { HangUp(); }
  PtyClient* Caller() { return caller_.get(); }
  // The line's name goes first, so that nothing opens by it a
  // pseudo-terminal given to someone else since; picocom then ends.
  void HangUp() {
    if (std::exchange(hungUp_, true)) return;
    fs::remove(link_);
    socat_->Stop();
    if (caller_) caller_->Wait();
  }

 private:
  bool hungUp_ = false;
  std::string link_;
  std::unique_ptr<Server> socat_;
  std::unique_ptr<PtyClient> caller_;
};

// The lines of yulden-answer's system calls, as strace writes them, that
// match `pattern`: with its first group, where it has one.
struct TracedLine {
  std::string text;
  std::string group;
};

std::vector<TracedLine> TraceMatches(const std::string& file, const std::regex& pattern) {
  std::vector<TracedLine> found;
  std::ifstream in(file);
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    if (!std::regex_search(text, match, pattern)) continue;
    found.push_back({text, match.size() > 1 ? match[1].str() : ""});
  }
  return found;
}

// Waits until `enough` holds of the trace's lines that match.
bool AwaitTrace(const std::string& file, const std::regex& pattern,
                const std::function<bool(const std::vector<TracedLine>&)>& enough) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (std::chrono::steady_clock::now() < deadline) {
    if (enough(TraceMatches(file, pattern))) return true;
    usleep(50'000);
  }
  return false;
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void NothingLeftBehind(const LordDir& dir) {
  for (const std::string& name : dir.FileNames()) {
    EXPECT_NE(name.back(), 'X') << name;
    EXPECT_NE(name, "DEBUG.MUL") << dir.ReadFile("DEBUG.MUL");
  }
}

// One run of the line's holder through a first visit, a caller who stays on
// the line after it, the line gone for a while, a hang-up in a visit and a
// call after it. The caller who stays gives the keys a quiet spell would
// take for a new call long before the unit's QUIET_SECONDS could pass.
TEST(BoardRecipesTest, ASerialLineWithPicocom) {
  if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "no socat";
  if (access("/usr/bin/picocom", X_OK) != 0) GTEST_SKIP() << "no picocom";
  if (StracePath().empty()) GTEST_SKIP() << "no strace";
  if (geteuid() != 0) GTEST_SKIP() << "the line's device name in /dev needs root";
  LordDir dir;
  PrepareLord(dir, true);
  fs::copy_file(AnswerProgram(), dir.File("yulden-answer"));
  LordDir line;
  const std::string device = "ttyYULDEN" + std::to_string(getpid());
  const std::string link = "/dev/" + device;
  const SerialUnit unit = ReadSerialUnit(dir, device, {{"QUIET_SECONDS", "86400"}});
  ASSERT_EQ(unit.argv.size(), 3u);
  EXPECT_EQ(unit.argv[0], dir.File("yulden-answer"));
  const std::string trace = line.File("trace");
  std::vector<std::string> argv = {
      StracePath(), "-qq",         "-s", "400", "-e", "trace=openat,read,write",
      "-e",         "signal=none", "-o", trace};
  argv.insert(argv.end(), unit.argv.begin(), unit.argv.end());
  // The holder's opens of the line, the keys it drops and its lines of log.
  const std::regex missing("openat\\(AT_FDCWD, \"" + link + "\", .* += -1 ENOENT");
  const std::regex opened("openat\\(AT_FDCWD, \"" + link + "\", .* += [0-9]+$");
  const std::regex dropped("read\\([0-9]+, \".*\", 256\\) += ([0-9]+)$");
  const std::regex logged("write\\(2, \"Cannot use the serial line " + link + ": ");
  auto call = std::make_unique<SerialCall>(device, line.File("caller"));
  // The caller calls before the holder runs: the call waits for it.
  Server answer(argv, unit.env);
  PtyClient* caller = call->Caller();
  ASSERT_NE(caller, nullptr);
  {
    SCOPED_TRACE("a first visit, which meets the caller from its first byte");
    const std::vector<std::string> screens = caller->PlayVisit();
    ASSERT_FALSE(screens.empty()) << caller->Screen() << answer.Log();
    EXPECT_TRUE(Has(screens, "Your wish ")) << caller->Screen();
    // The character-set probe was answered: UTF-8, as the caller's terminal is.
    EXPECT_EQ(caller->CursorReports(), 1);
    EXPECT_TRUE(Utf8WithSomeOfIt(caller->AfterProbe()));
    ASSERT_TRUE(NodeOneFree(dir));
    EXPECT_EQ(dir.ReadDayStamp(0), TodayDayNumber());
    EXPECT_TRUE(dir.Exists("Mail1.DAT"));
  }
  std::chrono::steady_clock::time_point gone;
  {
    SCOPED_TRACE("the caller stays on the line after the visit");
    caller->Type("xyz");
    // The holder has taken the keys: no door had them.
    ASSERT_TRUE(AwaitTrace(trace, dropped, [](const std::vector<TracedLine>& reads) {
      int bytes = 0;
      for (const TracedLine& read : reads) bytes += std::stoi(read.group);
      return bytes >= 3;
    })) << answer.Log();
    EXPECT_TRUE(TraceMatches(trace, missing).empty());
    gone = std::chrono::steady_clock::now();
    call->HangUp();
    // One visit's probe and screens, and no refusal after them.
    EXPECT_EQ(caller->CursorReports(), 1) << caller->Shown();
    EXPECT_EQ(Occurrences(caller->Shown(), "Press a key, "), 0) << caller->Shown();
  }
  {
    SCOPED_TRACE("the line goes away, and comes back");
    // Three tries at least, a second apart and then two; once a second, a
    // third would have come after two seconds.
    ASSERT_TRUE(AwaitTrace(trace, missing, [](const std::vector<TracedLine>& tries) {
      return tries.size() >= 3;
    })) << answer.Log();
    call = std::make_unique<SerialCall>(device, line.File("caller"));
    const double away =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - gone).count();
    caller = call->Caller();
    ASSERT_NE(caller, nullptr);
    // Opened again (the visit's and this one): every try of the spell is in
    // the trace.
    ASSERT_TRUE(AwaitTrace(trace, opened, [](const std::vector<TracedLine>& opens) {
      return opens.size() >= 2;
    })) << answer.Log();
    const std::vector<TracedLine> tries = TraceMatches(trace, missing);
    // Each try waits twice as long as the one before it: n tries take
    // 2^(n-1) - 1 seconds at least, however slow the machine.
    EXPECT_LE(static_cast<double>(tries.size()), std::floor(std::log2(away + 1)) + 1)
        << tries.size() << " tries in " << away << " s";
    EXPECT_EQ(TraceMatches(trace, logged).size(), 1u) << answer.Log();
    EXPECT_TRUE(answer.Logged(std::regex("Cannot use the serial line " + link +
                                         ": No such file or directory; trying again")))
        << answer.Log();
  }
  {
    SCOPED_TRACE("a call that hangs up at the refusal");
    ASSERT_TRUE(caller->ReadUntil("Press a key, ")) << caller->Screen();
    const std::size_t tries = TraceMatches(trace, missing).size();
    call->HangUp();
    ASSERT_TRUE(NodeOneFree(dir));
    // The holder has found the line gone before the next call's line comes.
    ASSERT_TRUE(AwaitTrace(trace, missing, [&](const std::vector<TracedLine>& now) {
      return now.size() > tries;
    })) << answer.Log();
  }
  {
    SCOPED_TRACE("a call after a hang-up in a visit");
    call = std::make_unique<SerialCall>(device, line.File("caller"));
    caller = call->Caller();
    ASSERT_NE(caller, nullptr);
    const std::vector<std::string> screens = caller->PlayVisit();
    ASSERT_FALSE(screens.empty()) << caller->Screen() << answer.Log();
    EXPECT_TRUE(Has(screens, "Press a key, ")) << caller->Screen();
    EXPECT_FALSE(Has(screens, "Your wish ")) << caller->Screen();
    caller->Type("\x01\x18");  // C-a C-x: picocom ends
    EXPECT_EQ(caller->Wait(), 0);
    ASSERT_TRUE(NodeOneFree(dir));
    // Every spell without the line has had its one line.
    EXPECT_EQ(TraceMatches(trace, logged).size(), 2u) << answer.Log();
  }
  call.reset();
  NothingLeftBehind(dir);
}

// A caller who stays on a line without modem lines, and types nothing for
// the quiet spell (QUIET_SECONDS, one second here), has gone for the
// holder: the next key is a new call, on the same line. The caller waits
// three seconds before the key; one that came too soon all the same (the
// holder slow to begin the spell) is dropped and starts the spell anew, and
// the caller tries again.
TEST(BoardRecipesTest, ASerialLineIsFreeAgainAfterAQuietSpell) {
  if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "no socat";
  if (access("/usr/bin/picocom", X_OK) != 0) GTEST_SKIP() << "no picocom";
  if (geteuid() != 0) GTEST_SKIP() << "the line's device name in /dev needs root";
  LordDir dir;
  PrepareLord(dir, true);
  fs::copy_file(AnswerProgram(), dir.File("yulden-answer"));
  LordDir line;
  const std::string device = "ttyYULDENq" + std::to_string(getpid());
  const SerialUnit unit = ReadSerialUnit(dir, device, {{"QUIET_SECONDS", "1"}});
  SerialCall call(device, line.File("caller"));
  Server answer(unit.argv, unit.env);
  PtyClient* caller = call.Caller();
  ASSERT_NE(caller, nullptr);
  const std::vector<std::string> screens = caller->PlayVisit();
  ASSERT_FALSE(screens.empty()) << caller->Screen() << answer.Log();
  EXPECT_TRUE(Has(screens, "Your wish ")) << caller->Screen();
  ASSERT_TRUE(NodeOneFree(dir));
  bool answered = false;
  for (int key = 0; key < 5 && !answered; ++key) {
    usleep(3'000'000);
    caller->Type("\r");
    answered = caller->ReadUntil("Press a key, ");
  }
  ASSERT_TRUE(answered) << caller->Screen() << answer.Log();
  EXPECT_EQ(caller->CursorReports(), 2);
  // The rest of the refusal.
  caller->Type("x");
  EXPECT_FALSE(caller->PlayVisit().empty()) << caller->Screen();
  ASSERT_TRUE(NodeOneFree(dir));
  call.HangUp();
  NothingLeftBehind(dir);
}

// systemctl enable as a sysop types it, into a scratch root: the unit's
// [Install] section links the line's instance into the boot's target.
TEST(BoardRecipesTest, TheSerialUnitCanBeEnabled) {
  if (access("/usr/bin/systemctl", X_OK) != 0) GTEST_SKIP() << "no systemctl";
  LordDir root;
  fs::create_directories(root.File("etc/systemd/system"));
  fs::copy_file(Recipe("serial-line@.service"),
                root.File("etc/systemd/system/serial-line@.service"));
  const std::string command =
      "systemctl --root=" + root.Path() + " enable serial-line@ttyS0.service 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) said += buffer;
  EXPECT_EQ(pclose(out), 0) << said;
  EXPECT_TRUE(fs::is_symlink(
      root.File("etc/systemd/system/multi-user.target.wants/serial-line@ttyS0.service")))
      << said;
}

// The systemd socket unit and its service as systemd runs them, through
// systemd's own socket activator: each connection accepted (Accept=yes) is
// the service's standard input and output (StandardInput=socket), with the
// service's ExecStart and Environment.
TEST(BoardRecipesTest, TheSystemdSocketUnitWithATelnetClient) {
  if (access("/usr/bin/systemd-socket-activate", X_OK) != 0)
    GTEST_SKIP() << "no systemd-socket-activate (systemd)";
  if (access(kTelnet, X_OK) != 0) GTEST_SKIP() << "no telnet client (inetutils-telnet)";
  LordDir dir;
  PrepareLord(dir, true);
  std::map<std::string, std::vector<std::string>> unit;  // key to its values, both files
  for (const char* name : {"yulden.socket", "yulden@.service"}) {
    std::ifstream in(Recipe(name));
    for (std::string text; std::getline(in, text);) {
      const std::size_t eq = text.find('=');
      if (text.empty() || text[0] == '#' || text[0] == '[' || eq == std::string::npos) continue;
      unit[text.substr(0, eq)].push_back(
          std::regex_replace(text.substr(eq + 1), std::regex("/home/bbs/lord"), dir.Path()));
    }
  }
  ASSERT_EQ(unit["Accept"], std::vector<std::string>{"yes"});
  ASSERT_EQ(unit["StandardInput"], std::vector<std::string>{"socket"});
  ASSERT_EQ(unit["StandardOutput"], std::vector<std::string>{"socket"});
  ASSERT_EQ(unit["ExecStart"].size(), 1u);
  const std::string port = std::to_string(FreeTcpPort());
  std::vector<std::string> argv = {"/usr/bin/systemd-socket-activate", "--listen=127.0.0.1:" + port,
                                   "--accept", "--inetd"};
  for (std::string assignment : unit["Environment"]) {
    if (assignment.front() == '"') assignment = assignment.substr(1, assignment.size() - 2);
    argv.push_back("--setenv=" + assignment);
  }
  argv.push_back(unit["ExecStart"][0]);
  Server server(argv, {"PATH=/usr/bin:/bin"});
  ASSERT_TRUE(server.Logged(std::regex("Listening on 127\\.0\\.0\\.1:" + port))) << server.Log();
  ThreeCallers(
      dir, 0,
      [&] {
        return std::make_unique<PtyClient>(std::vector<std::string>{kTelnet, "127.0.0.1", port});
      },
      [&](int) { return NodeOneFree(dir); });
}

TEST(BoardRecipesTest, TheSystemdUnitsPassVerify) {
  if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "no systemd-analyze";
  LordDir units;
  // The units as a sysop installs them, the LORD directory's path made real.
  for (const char* name : {"yulden.socket", "yulden@.service", "serial-line@.service"}) {
    units.WriteFile(name, std::regex_replace(ReadWholeFile(Recipe(name)),
                                             std::regex("/home/bbs/lord"), units.Path()));
  }
  fs::copy_file(Recipe("yulden-board"), units.File("yulden-board"));
  fs::copy_file(AnswerProgram(), units.File("yulden-answer"));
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
