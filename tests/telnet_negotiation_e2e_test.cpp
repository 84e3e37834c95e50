// A board that is only a script: the door gets the TCP connection of a real
// telnet client, which runs in a pseudo-terminal as a caller's would, and
// nobody has negotiated before it. With YULDEN_TELNET=negotiate the door
// offers WILL ECHO and WILL SGA itself: the client leaves line mode, so a
// key goes without Enter and is not echoed by the client, and the cursor
// report of YULDEN_CHARSET=auto comes back at once (the terminal is a UTF-8
// one, so the caller gets UTF-8).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/pty_client.h"

namespace yulden::e2e {
namespace {

constexpr const char* kTelnet = "/usr/bin/telnet";

TEST(TelnetNegotiationTest, ARealTelnetClientSendsSingleKeysWithoutEchoAndAutoFindsUtf8) {
  if (access(kTelnet, X_OK) != 0)
    GTEST_SKIP() << "no telnet client (" << kTelnet << ", inetutils-telnet)";
  LordDir dir;
  // The name's first letter is code page 437's 142, an A with diaeresis.
  const std::string name =
      "`@\x8e"
      "nne";
  dir.WritePlayers({name, "`2Bob"});
  dir.WriteDayStamp(0, TodayDayNumber());  // a repeat visit: the refusal's single-key prompt
  DropFile drop;
  drop.playerName = name;  // the line is descriptor 5, as DropFile has it

  // The board: a listening socket, and the door started on the connection.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);

  // The caller's side: telnet on a pseudo-terminal.
  PtyClient caller({kTelnet, "127.0.0.1", std::to_string(ntohs(address.sin_port))});
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, static_cast<int>(kGenerous.count())), 1) << "telnet did not connect";
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(connection, 0);
  close(listener);
  RunOptions options;
  options.line = RunOptions::Line::kGiven;
  options.givenLine = connection;
  options.env = {"YULDEN_TELNET=negotiate", "YULDEN_CHARSET=auto"};
  ProgramRun door(dir, CallsIn(dir, 3, drop, options));
  close(connection);

  ASSERT_TRUE(caller.ReadUntil("Press a key, ")) << caller.Screen();
  // The client took the door's offer: its terminal neither echoes nor
  // gathers lines.
  const termios modes = caller.Modes();
  EXPECT_EQ(modes.c_lflag & ECHO, 0u);
  EXPECT_EQ(modes.c_lflag & ICANON, 0u);
  EXPECT_EQ(caller.CursorReports(), 1);

  // One key, no Enter, at each prompt, until the door hangs up: keys that
  // no screen shows.
  caller.Type("q");
  ASSERT_TRUE(caller.ReadUntil("Dedicated to the many children")) << caller.Screen();
  caller.Type("z");
  ASSERT_TRUE(caller.ReadUntil("Escorting you back to Other Places on Test BBS"))
      << caller.Screen();
  EXPECT_EQ(door.Wait(), 0) << door.Describe();
  ASSERT_TRUE(caller.ReadUntil("Connection closed by foreign host.")) << caller.Screen();
  EXPECT_EQ(caller.Wait(), 0);
  // The keys were never shown by the client itself.
  EXPECT_EQ(caller.Shown().find_first_of("qz"), std::string::npos) << caller.Screen();
  // The terminal answered in time: the screens came in UTF-8, and the UTF-8
  // terminal shows the name's letter.
  EXPECT_TRUE(Utf8WithSomeOfIt(caller.AfterProbe()))
      << ::testing::PrintToString(caller.AfterProbe());
  EXPECT_NE(caller.Shown().find("Press a key, \x1b[0;1;31;40m\xc3\x84nne"), std::string::npos)
      << ::testing::PrintToString(caller.AfterProbe());
}

}  // namespace
}  // namespace yulden::e2e
