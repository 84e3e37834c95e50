// Every DEBUG.MUL line also reaches the system log, also when DEBUG.MUL
// cannot be written, and each visit leaves one line there of its own. The program runs in a mount
// namespace of its own whose /dev holds, as /dev/log, a link to a datagram socket of the test's:
// the system log as journald or rsyslog would receive it.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/event_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {

// What the wrapper's shell exits with when it cannot make the namespace's
// /dev: the test is then skipped.
constexpr int kNoPrivateDev = 111;

// Runs the program with a /dev of its own: a tmpfs holding the null device
// and /dev/log, a link to `socketPath`. `saved` is a directory for the
// machine's /dev while the tmpfs hides it.
std::vector<std::string> PrivateDevWrapper(const std::string& socketPath,
                                           const std::string& saved) {
  const std::string script = "mount --bind /dev '" + saved +
                             "' && mount -t tmpfs none /dev && touch /dev/null && "
                             "mount --bind '" +
                             saved + "/null' /dev/null && ln -s '" + socketPath +
                             "' /dev/log || "
                             "exit " +
                             std::to_string(kNoPrivateDev) + "; exec \"$@\"";
  return {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", script, "sh"};
}

// A datagram socket bound at a path: the system log's end.
class LogSocket {
 public:
  explicit LogSocket(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof address.sun_path) return;
    path.copy(address.sun_path, path.size());
    bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~LogSocket() {
    if (fd_ >= 0) close(fd_);
  }
  bool Bound() const { return bound_; }
  // Every datagram waiting, one string each.
  std::vector<std::string> Received() const {
    std::vector<std::string> messages;
    char buffer[4096];
    while (true) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0) break;
      messages.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return messages;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(SystemLogTest, EveryDiagnosticLineReachesTheSystemLogWithTheNode) {
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace with a /dev of its own needs root";
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/unshare (util-linux)";

  struct Case {
    const char* what;
    bool logWritable;  // DEBUG.MUL can be written in the current directory
  };
  const Case cases[] = {
      {"DEBUG.MUL written too", true},
      {"DEBUG.MUL cannot be written (a directory of that name)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LordDir dir;
    LordDir scratch;
    std::filesystem::create_directory(scratch.File("dev"));
    const LogSocket log(scratch.File("log"));
    ASSERT_TRUE(log.Bound()) << scratch.File("log");
    if (!c.logWritable) std::filesystem::create_directory(dir.File("DEBUG.MUL"));

    // Node 3 has no drop file: a fault, logged.
    RunOptions options;
    options.args = {"3"};
    options.line = RunOptions::Line::kNone;
    options.wrapper = PrivateDevWrapper(scratch.File("log"), scratch.File("dev"));
    ProgramRun run(dir, options);
    const int exitCode = run.Wait();
    if (exitCode == kNoPrivateDev)
      GTEST_SKIP() << "this machine cannot give a program a /dev of its own";
    EXPECT_EQ(exitCode, 0) << run.Describe();
    // Standard error may be the caller's line: it is never written.
    EXPECT_EQ(run.ErrorOutput(), "");

    const std::string fault = "drop file " + dir.File("INFO.3") + " is missing or empty";
    const std::vector<std::string> messages = log.Received();
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    // A user program's error, the time as syslog writes it, the program's
    // name and process, the node.
    const std::regex form(
        R"(<11>[A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] yulden\[)" +
        std::to_string(run.Pid()) + R"(\]: node 3: (.*))");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(messages[0], parts, form)) << messages[0];
    EXPECT_EQ(parts[1].str(), fault);
    if (c.logWritable) {
      const std::vector<std::string> lines = dir.ReadLines("DEBUG.MUL");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].substr(0, fault.size() + 7), fault + " Date >");
    }
  }
}

// Each visit writes one line at the information priority: the node, the
// player, first or repeat visit, and what was paid or why nothing was. No
// fault line comes with it, and DEBUG.MUL is not written.
TEST(SystemLogTest, EachVisitLeavesOneLineOfWhatWasPaid) {
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace with a /dev of its own needs root";
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/unshare (util-linux)";
  LordDir dir;
  LordDir scratch;
  std::filesystem::create_directory(scratch.File("dev"));
  const LogSocket log(scratch.File("log"));
  ASSERT_TRUE(log.Bound()) << scratch.File("log");
  dir.WritePlayers({"`@Ann", "`2Bob"});
  dir.WriteDayStamp(0, kLongAgo);
  dir.WriteDayStamp(1, kLongAgo);
  auto options = [&](int node, int player, const std::string& name) {
    RunOptions o = CallsIn(dir, node, player, name);
    o.wrapper = PrivateDevWrapper(scratch.File("log"), scratch.File("dev"));
    return o;
  };
  // The one message of a run, of the form the system log takes.
  auto only = [&](const ProgramRun& run) -> std::string {
    const std::vector<std::string> messages = log.Received();
    if (messages.size() != 1) return "not one message: " + ::testing::PrintToString(messages);
    const std::string tag = "<14>yulden[" + std::to_string(run.Pid()) + "]: ";
    if (messages[0].rfind(tag, 0) != 0) return "no information line of this run: " + messages[0];
    return messages[0].substr(tag.size());
  };
  std::mt19937 choices(5);

  VisitRecord first;
  {
    ProgramRun run(dir, options(2, 0, "`@Ann"));
    first = WalkVisit(run, choices);
    if (first.exitCode == kNoPrivateDev)
      GTEST_SKIP() << "this machine cannot give a program a /dev of its own";
    ASSERT_TRUE(first.FirstVisit() && first.sawFarewell) << first.Describe();
    const std::string line = only(run);
    const std::string head = "node 2: player 0 Ann: first visit; paid ";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    // The gold as the player's gold note pays it (the stocking's and the
    // present's).
    std::smatch gold;
    const std::string mail = dir.ReadFile("MAIL0.DAT");
    ASSERT_TRUE(std::regex_search(mail, gold, std::regex("`G([0-9]+)"))) << mail;
    EXPECT_EQ(line.rfind(head + gold[1].str() + " gold", 0), 0u) << line;
  }
  {
    ProgramRun run(dir, options(3, 0, "`@Ann"));
    const VisitRecord again = WalkVisit(run, choices);
    EXPECT_TRUE(again.refused) << again.Describe();
    EXPECT_EQ(only(run), "node 3: player 0 Ann: repeat visit; nothing paid: visited today already");
  }
  {
    // Bob hangs up in the evening's story: nothing paid, and he may come
    // again today.
    ProgramRun run(dir, options(4, 1, "`2Bob"));
    ASSERT_TRUE(run.ReadUntil("<MORE>")) << run.Describe();
    run.CloseLine();
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    EXPECT_EQ(
        only(run),
        "node 4: player 1 Bob: first visit; nothing paid: the visit ended before its pay-out");
    EXPECT_EQ(dir.ReadDayStamp(1), kLongAgo);
  }
  EXPECT_FALSE(dir.Exists("DEBUG.MUL")) << dir.ReadFile("DEBUG.MUL");
}

}  // namespace
}  // namespace yulden::e2e
