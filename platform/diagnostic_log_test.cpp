/*
 * Checks the path of a fault message from text to log: DiagnosticLine adds the date and the line
 * end, AppendDiagnosticLog puts the finished line at the end of DEBUG.MUL, and SystemLogMessage
 * takes the same line apart again to move its date to the head of a system log entry. Information
 * messages take a shorter path without a date. The tests that touch files work in a LordDir of
 * their own, made the current directory by InDirectory, because the log is found relative to it.
 */
#include "platform/diagnostic_log.h"
#include "platform/fake_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

TEST(DiagnosticLine, TextDateAndTime) {
  // The two spaces that end the text are kept, and the one before "Date" comes on top, so three
  // stand in the result. The month is written before the day.
  EXPECT_EQ(DiagnosticLine("Invalid Baudrate Error!  ", {2001, 12, 24, 18, 5, 9}),
            "Invalid Baudrate Error!   Date >12-24-2001 18:05:09\r\n");
  // An empty text still leaves the space before "Date", and one-digit fields are padded to two
  // digits.
  EXPECT_EQ(DiagnosticLine("", {2002, 1, 2, 0, 0, 7}), " Date >01-02-2002 00:00:07\r\n");
}

TEST(DiagnosticLine, ControlCharactersOfTheTextAreWrittenVisibly) {
  using namespace std::string_literals;
  // The s suffix gives the string its full length; as a plain literal it would end at the \0 and
  // the tail would go untested.
  const std::string text = "drop file value 6 \"\x1b[2J\x1b]0;owned\x07\0tail\r\n\x7f\""s;
  // The CR and LF inside the text come out as \x0D\x0A, so one message cannot become two lines;
  // only the line end added last is real.
  EXPECT_EQ(DiagnosticLine(text, {2001, 12, 24, 18, 5, 9}),
            "drop file value 6 \"\\x1B[2J\\x1B]0;owned\\x07\\x00tail\\x0D\\x0A\\x7F\""
            " Date >12-24-2001 18:05:09\r\n");
}

TEST(AppendDiagnosticLog, AppendsToTheLogInTheCurrentDirectory) {
  e2e::LordDir dir;
  dir.WriteFile("DEBUG.MUL", "An earlier line\r\n");
  {
    InDirectory in(dir.Path());
    AppendDiagnosticLog("first\r\n");
    AppendDiagnosticLog("second\r\n");
  }
  EXPECT_EQ(dir.ReadFile("DEBUG.MUL"), "An earlier line\r\nfirst\r\nsecond\r\n");
}

TEST(AppendDiagnosticLog, CreatesAMissingLog) {
  e2e::LordDir dir;
  {
    InDirectory in(dir.Path());
    AppendDiagnosticLog("only\r\n");
  }
  EXPECT_EQ(dir.ReadFile("DEBUG.MUL"), "only\r\n");
}

TEST(AppendDiagnosticLog, AWriteCutShortByAFullDiskIsTakenBack) {
  e2e::LordDir dir;
  // These 17 bytes leave room for 47 of the 228 bytes of the new line under the limit of 64, so
  // the write starts and then fails partway.
  dir.WriteFile("DEBUG.MUL", "An earlier line\r\n");
  const std::string line = DiagnosticLine(std::string(200, 'x'), {2001, 12, 24, 18, 5, 9});
  // A child whose files may not grow past 64 bytes, as on a full disk: the
  // line's first bytes go in, the rest cannot.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process at the limit; ignored, it lets the write fail with
    // an error instead, so that the code under test gets to take its bytes back.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    // Set after the fork, so the limit binds the child alone and the test program can go on
    // writing.
    setrlimit(RLIMIT_FSIZE, &limit);
    InDirectory in(dir.Path());
    AppendDiagnosticLog(line);
    // Leaves without running destructors or exit handlers, which belong to the parent's copy of
    // the test.
    _exit(0);
  }
  int status = 0;
  // The child must have ended before the file is read, or the half-written state could be seen.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(dir.ReadFile("DEBUG.MUL"), "An earlier line\r\n");
}

// The log's places are a seam: the fault log and the system log both go
// where they are set, and the ones before come back.
TEST(LogPlaces, TheFaultLogAndTheSystemLogGoWhereTheyAreSet) {
  e2e::LordDir dir;
  InDirectory in(dir.Path());
  {
    FakeLog log;
    // The source shows up in the system log entries below but not in the fault log, whose line
    // stays as it was given.
    SetDiagnosticSource("node 4");
    AppendDiagnosticLog("caught Date >12-24-2001 18:05:09\r\n");
    LogInformation("player 2 Bob: repeat visit");
    SetDiagnosticSource("");
    EXPECT_EQ(log.FaultLog(), "caught Date >12-24-2001 18:05:09\r\n");
    const std::string pid = std::to_string(getpid());
    // The fault line's date has moved to the head without its year, while the information line
    // carries none.
    EXPECT_EQ(log.SystemLog(), (std::vector<std::string>{
                                   "<11>Dec 24 18:05:09 yulden[" + pid + "]: node 4: caught",
                                   "<14>yulden[" + pid + "]: node 4: player 2 Bob: repeat visit"}));
  }
  // Neither went into the current directory; what comes after the fake goes
  // there again.
  EXPECT_FALSE(dir.Exists("DEBUG.MUL"));
  AppendDiagnosticLog("after\r\n");
  EXPECT_EQ(dir.ReadFile("DEBUG.MUL"), "after\r\n");
  // No place, nothing written.
  const LogPlaces before = SetLogPlaces({"", ""});
  AppendDiagnosticLog("nowhere\r\n");
  LogInformation("nowhere");
  SetLogPlaces(before);
  EXPECT_EQ(dir.ReadFile("DEBUG.MUL"), "after\r\n");
}

TEST(InformationMessage, AnInformationLineWithItsControlsVisible) {
  EXPECT_EQ(InformationMessage("player 0 \x1b[2JAnn: first visit", "node 1", 42),
            "<14>yulden[42]: node 1: player 0 \\x1B[2JAnn: first visit");
  EXPECT_EQ(InformationMessage("no source", "", 7), "<14>yulden[7]: no source");
  // The text is cut at 960 bytes, not counting the head in front of it.
  EXPECT_EQ(InformationMessage(std::string(2000, 'y'), "node 9", 7),
            "<14>yulden[7]: node 9: " + std::string(960, 'y'));
}

TEST(SystemLogMessage, ALineAsTheSystemLogTakesIt) {
  struct Case {
    std::string line, source, message;
  };
  // The date is taken off only when it is a real one: month 13 leaves the whole ending in the text
  // and no date at the head. A one-digit day is padded with a space, as in "Jan  2". The long case
  // shows that the date is taken off before the text is cut to 960 bytes, since it would be lost
  // otherwise.
  const Case cases[] = {
      {"Invalid Baudrate Error!   Date >12-24-2001 18:05:09\r\n", "node 3",
       "<11>Dec 24 18:05:09 yulden[42]: node 3: Invalid Baudrate Error!  "},
      {"cannot open PLAYER.DAT Date >01-02-2002 00:00:07\r\n", "",
       "<11>Jan  2 00:00:07 yulden[42]: cannot open PLAYER.DAT"},
      {"cannot open PLAYER.DAT Date >13-02-2002 00:00:07\r\n", "INSTALL",
       "<11>yulden[42]: INSTALL: cannot open PLAYER.DAT Date >13-02-2002 00:00:07"},
      {"no date\r\n", "node 0", "<11>yulden[42]: node 0: no date"},
      {"a \x1b[2J text given straight", "node 1",
       "<11>yulden[42]: node 1: a \\x1B[2J text given straight"},
      {std::string(2000, 'y') + " Date >12-24-2001 18:05:09\r\n", "node 9",
       "<11>Dec 24 18:05:09 yulden[42]: node 9: " + std::string(960, 'y')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SystemLogMessage(c.line, c.source, 42), c.message) << c.line;
}

TEST(SendToSystemLog, OneDatagramToTheSocketAndNoWaitWhereNobodyListens) {
  e2e::LordDir dir;
  const std::string path = dir.File("log");
  const int listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that a zero byte from the cleared address is left to end the path; copy()
  // writes none.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  EXPECT_TRUE(SendToSystemLog("<11>yulden[1]: node 2: first", path.c_str()));
  EXPECT_TRUE(SendToSystemLog("<11>yulden[1]: node 2: second", path.c_str()));
  char buffer[256];
  for (const char* expected : {"<11>yulden[1]: node 2: first", "<11>yulden[1]: node 2: second"}) {
    // Each recv takes one datagram, so this also proves that two sends are not run together;
    // without waiting, a lost one fails the test instead of hanging it.
    const ssize_t n = recv(listener, buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), expected);
  }
  // A socket whose queue is full takes nothing more, and the send does not
  // wait for room.
  int sent = 0;
  while (SendToSystemLog(std::string(512, 'z'), path.c_str()) && sent < 100000) ++sent;
  // The bound ends the loop even if no send is ever refused, and reaching it is the failure.
  EXPECT_LT(sent, 100000);
  close(listener);
  // Closing the listener leaves the socket's name in the directory, so this send finds a name with
  // nobody behind it, and the next one finds no name.
  EXPECT_FALSE(SendToSystemLog("nobody", path.c_str()));
  EXPECT_FALSE(SendToSystemLog("nobody", dir.File("missing").c_str()));
}

}  // namespace
}  // namespace yulden
