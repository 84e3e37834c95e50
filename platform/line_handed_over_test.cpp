#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/fake_clock.h"
#include "platform/line.h"
#include "platform/line_factory.h"
#include "platform/own_descriptors.h"
#include "tests/support/line_receive.h"
#include "tests/support/pty_pair.h"

namespace yulden {
namespace {

using namespace std::string_literals;

// The caller writing all of `bytes` from a thread of its own (until the
// line is gone), as fast as the line takes it.
std::thread WriteInThread(int fd, std::string_view bytes) {
  return std::thread([fd, bytes] {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      ssize_t n = write(fd, rest.data(), rest.size());
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  });
}

std::string ReadAll(int fd) {
  std::string all;
  char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    all.append(buf, static_cast<std::size_t>(n));
  return all;
}

// Exactly `want` bytes from `fd`, or fewer if they do not come (each poll's
// limit is a guard against a hang, never a measure).
std::string ReadExactly(int fd, std::size_t want) {
  std::string all;
  char buf[8192];
  for (pollfd p{fd, POLLIN, 0}; all.size() < want && poll(&p, 1, 10'000) > 0;) {
    ssize_t n = read(fd, buf, std::min(sizeof buf, want - all.size()));
    if (n <= 0) break;
    all.append(buf, static_cast<std::size_t>(n));
  }
  return all;
}

// Our end of a socketpair as the caller's line; `peer` is the caller.
class SocketLine : public testing::Test {
 protected:
  void SetUp() override {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ours = sv[0];
    peer = sv[1];
    settings.descriptor = ours;
    settings.commPort = std::to_string(ours);
    settings.lineSpeed = 38400;
    line = MakeHandedOverLine(SystemClock(), settings);
    line->Open(settings);
  }
  void TearDown() override {
    line.reset();
    if (ours >= 0) close(ours);
    if (peer >= 0) close(peer);
  }
  void PeerWrites(const std::string& bytes) {
    ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  int ours = -1, peer = -1;
  LineSettings settings;
  std::unique_ptr<Line> line;
};

TEST_F(SocketLine, ReceivesKeysWithoutTelnetCommands) {
  EXPECT_EQ(line->ReadByte(), std::nullopt);
  EXPECT_FALSE(line->CarrierLost());
  PeerWrites(
      "\xff\xfb\x01"
      "a\xff\xff\r\0"s
      "b\xff\xfa\x18\x01\xff\xf0\r\nc");
  EXPECT_EQ(Receive(*line, 6), "a\xff\rb\rc");
  EXPECT_EQ(line->ReadByte(), std::nullopt);
  EXPECT_FALSE(line->CarrierLost());
}

TEST_F(SocketLine, SendsWith255Doubled) {
  EXPECT_EQ(line->Send("x\xffy").bytes, 3u);
  EXPECT_EQ(line->Send("").bytes, 0u);
  char buf[16];
  ASSERT_EQ(read(peer, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "x\xff\xffy");
}

TEST_F(SocketLine, PeerThatClosesIsALostCarrier) {
  close(peer);
  peer = -1;
  EXPECT_TRUE(line->CarrierLost());
  EXPECT_EQ(line->Send("late").bytes, 0u);
  EXPECT_EQ(line->Watching().fd, -1);
}

TEST_F(SocketLine, PeerThatReadsNothingMakesSendsGiveUp) {
  int small = 4096;
  setsockopt(ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::string block(4096, 'z');
  std::size_t zeroAt = 0;
  for (std::size_t i = 1; i < 10000 && zeroAt == 0; ++i)
    if (line->Send(block).bytes == 0) zeroAt = i;
  EXPECT_GT(zeroAt, 0u);
  EXPECT_FALSE(line->CarrierLost());
}

TEST_F(SocketLine, FloodIsReadWithoutLoss) {
  std::string flood;
  for (int i = 0; i < 1 << 20; ++i) flood.push_back(static_cast<char>('A' + i % 26));
  std::thread caller = WriteInThread(peer, flood);
  std::string got = Receive(*line, flood.size());
  caller.join();
  EXPECT_EQ(got.size(), flood.size());
  EXPECT_TRUE(got == flood);
}

TEST_F(SocketLine, KeysTypedAheadPastTheBufferWaitInTheLineAndNoneIsLost) {
  // 70,000 keys, more than the line buffers; each key taken is followed by a
  // carrier check, which reads what has arrived.
  std::string typed;
  for (int i = 0; i < 70000; ++i) typed.push_back(static_cast<char>('a' + i % 26));
  PeerWrites(typed);
  std::string got;
  while (got.size() < typed.size() + 1) {
    const std::optional<std::uint8_t> key = line->ReadByte();
    if (!key) break;
    got.push_back(static_cast<char>(*key));
    EXPECT_FALSE(line->CarrierLost());
  }
  EXPECT_EQ(got.size(), typed.size());
  EXPECT_TRUE(got == typed);
  EXPECT_EQ(line->Watching().fd, ours);
}

TEST_F(SocketLine, AFullBufferGivesNoDescriptorToWaitOn) {
  PeerWrites(std::string(70000, 'k'));
  ASSERT_EQ(line->ReadByte(), std::optional<std::uint8_t>('k'));
  EXPECT_FALSE(line->CarrierLost());  // takes more in up to the cap
  // 64 KiB are buffered and the rest is readable in the socket: a wait on it
  // would end at once, again and again.
  EXPECT_EQ(line->Watching().fd, -1);
  for (int i = 1; i < 4096; ++i) line->ReadByte();
  EXPECT_FALSE(line->CarrierLost());  // takes more in up to the cap
  EXPECT_EQ(line->Watching().fd, -1);
  EXPECT_EQ(Receive(*line, 70000 - 4096), std::string(70000 - 4096, 'k'));
  EXPECT_EQ(line->Watching().fd, ours);
}

TEST_F(SocketLine, PartlySentOutputStaysWholeOnTheWire) {
  int small = 4096;
  setsockopt(ours, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string data;
  unsigned r = 1;  // an irregular mix, so that some piece ends inside a doubled 255
  for (int i = 0; i < 300000; ++i) {
    r = r * 1103515245u + 12345u;
    data.push_back(static_cast<char>((r >> 16) % 3 == 0 ? 255 : 'a' + i % 26));
  }
  std::string wire;
  std::thread caller([&] { wire = ReadAll(peer); });
  std::string_view rest = data;
  for (int attempts = 0; !rest.empty() && attempts < 100000; ++attempts)
    rest.remove_prefix(line->Send(rest).bytes);
  EXPECT_TRUE(rest.empty());
  line->Send("!");  // carries any half-sent 255 out first
  shutdown(ours, SHUT_WR);
  caller.join();
  // On the wire every 255 of the data is doubled, and nothing else changes:
  // taking each pair of 255s back to one gives the data (and the "!").
  std::size_t doubled = 0;
  std::string undone;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    undone.push_back(wire[i]);
    if (wire[i] != '\xff') continue;
    ASSERT_LT(i + 1, wire.size()) << "a lone 255 at the end";
    ASSERT_EQ(wire[i + 1], '\xff') << "a lone 255 at " << i;
    ++i;
    ++doubled;
  }
  EXPECT_TRUE(undone == data + "!") << undone.size() << " vs " << data.size() + 1;
  EXPECT_EQ(doubled, static_cast<std::size_t>(std::count(data.begin(), data.end(), '\xff')));
}

// The caller's XON and XOFF, read by the line itself on a socket.
class HeldSocketLine : public SocketLine {
 protected:
  void SetUp() override {
    SocketLine::SetUp();
    held = MakeHandedOverLine(clock, settings);
    held->Open(settings);
  }
  void TearDown() override {
    held.reset();
    SocketLine::TearDown();
  }
  std::string PeerReads() {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
      got.append(buf, static_cast<std::size_t>(n));
    return got;
  }
  FakeClock clock;
  std::unique_ptr<Line> held;
};

TEST_F(HeldSocketLine, XoffHoldsTheOutputUntilXonAndNeitherIsAKey) {
  PeerWrites(
      "a\x13"
      "b");
  EXPECT_EQ(Receive(*held, 2), "ab");
  const MonoNanos start = clock.Now();
  EXPECT_EQ(held->Send("out"), (Line::Sent{0, true}));
  EXPECT_EQ(clock.Now() - start, kSecond / 10);  // one bounded attempt
  EXPECT_EQ(held->Send("out"), (Line::Sent{0, true}));
  EXPECT_EQ(PeerReads(), "");
  EXPECT_FALSE(held->CarrierLost());

  PeerWrites(
      "\x11"
      "c");
  EXPECT_EQ(held->Send("out"), (Line::Sent{3, false}));
  EXPECT_EQ(PeerReads(), "out");
  EXPECT_EQ(Receive(*held, 1), "c");
}

TEST_F(HeldSocketLine, XonThatComesWhileTheSendWaitsLetsItGoAtOnce) {
  PeerWrites("\x13");
  EXPECT_FALSE(held->CarrierLost());  // the read that takes the XOFF in
  EXPECT_EQ(held->Send("x").bytes, 0u);
  const MonoNanos start = clock.Now();
  clock.At(start + kSecond / 20, [this] { PeerWrites("\x11"); });
  EXPECT_EQ(held->Send("later").bytes, 5u);
  EXPECT_EQ(clock.Now() - start, kSecond / 20);
  EXPECT_EQ(PeerReads(), "later");
}

TEST_F(HeldSocketLine, TelnetCommandsAroundXonXoffStayCommands) {
  // A 17 or 19 inside a subnegotiation is no XON or XOFF.
  PeerWrites(
      "\xff\xfa\x18\x13\xff\xf0"
      "k");
  EXPECT_EQ(Receive(*held, 1), "k");
  EXPECT_EQ(held->Send("ok").bytes, 2u);
  EXPECT_EQ(PeerReads(), "ok");
}

TEST_F(HeldSocketLine, CallerWhoHangsUpWhileHoldingIsALostCarrier) {
  PeerWrites("\x13");
  EXPECT_FALSE(held->CarrierLost());
  EXPECT_EQ(held->Send("x").bytes, 0u);
  close(peer);
  peer = -1;
  EXPECT_EQ(held->Send("x"), (Line::Sent{0, false}));
  EXPECT_TRUE(held->CarrierLost());
}

TEST_F(HeldSocketLine, XonBehindKeysTypedAheadIsSeenAndNoKeyIsLost) {
  std::string flood = "\x13" + std::string(200 * 1024, 'z') + "\x11";
  std::thread caller = WriteInThread(peer, flood);
  std::size_t sent = 0;
  for (int attempts = 0; sent == 0 && attempts < 1000; ++attempts) sent = held->Send("x").bytes;
  caller.join();
  EXPECT_EQ(sent, 1u);
  std::string keys = Receive(*held, 200 * 1024);
  EXPECT_EQ(keys.size(), 200u * 1024);
  EXPECT_TRUE(keys == std::string(200 * 1024, 'z'));
  EXPECT_EQ(held->ReadByte(), std::nullopt);
}

TEST_F(SocketLine, WithoutXonXoffTheyAreKeys) {
  settings.flowControl = 2;
  line->Open(settings);
  PeerWrites(
      "\x13"
      "a\x11");
  EXPECT_EQ(Receive(*line, 3),
            "\x13"
            "a\x11");
  EXPECT_EQ(line->Send("x").bytes, 1u);
}

// A line on a fake clock, whose terminal was asked for its cursor position.
class ReportSocketLine : public SocketLine {
 protected:
  void SetUp() override {
    SocketLine::SetUp();
    asked = MakeHandedOverLine(clock, settings);
    asked->Open(settings);
    asked->ExpectCursorReport();
  }
  void TearDown() override {
    asked.reset();
    SocketLine::TearDown();
  }
  FakeClock clock;
  std::unique_ptr<Line> asked;
};

TEST_F(ReportSocketLine, TheCursorReportIsNoKeysAlsoWhenItComesLateOrInPieces) {
  EXPECT_EQ(asked->CursorReportColumn(), std::nullopt);
  // Keys typed before it, a telnet command inside it, the report in two
  // reads long after the question.
  PeerWrites("12\x1b[\xff\xf1");
  EXPECT_EQ(Receive(*asked, 2), "12");
  EXPECT_EQ(asked->CursorReportColumn(), std::nullopt);
  PeerWrites("3;4Rx");
  EXPECT_EQ(Receive(*asked, 1), "x");
  EXPECT_EQ(asked->CursorReportColumn(), 4);
  // Later reports are the caller's keys.
  PeerWrites("\x1b[3;2R");
  EXPECT_EQ(Receive(*asked, 6), "\x1b[3;2R");
  EXPECT_EQ(asked->CursorReportColumn(), 4);
}

TEST_F(ReportSocketLine, AStartOfAReportThatNothingFollowsBecomesKeysAfterTheGap) {
  PeerWrites("\x1b");
  EXPECT_EQ(asked->ReadByte(), std::nullopt);
  // A wait on the line looks again when the gap is over.
  EXPECT_EQ(asked->Watching().lookEvery, kSecond / 10);
  clock.Advance(kSecond / 20);
  EXPECT_EQ(asked->ReadByte(), std::nullopt);
  EXPECT_EQ(asked->Watching().lookEvery, kSecond / 20);
  clock.Advance(kSecond / 20);
  // The carrier check of the woken wait gives them up, so that a wait
  // that reads no keys (a pause) is not woken again at once.
  EXPECT_FALSE(asked->CarrierLost());
  EXPECT_EQ(asked->Watching().lookEvery, 0);
  EXPECT_EQ(asked->ReadByte(), std::optional<std::uint8_t>(0x1b));
  // The report that comes after it is still taken out.
  PeerWrites("\x1b[2;2R");
  EXPECT_EQ(asked->CursorReportColumn(), 2);
  EXPECT_EQ(asked->ReadByte(), std::nullopt);
}

TEST(LineHandedOver, TerminalStoppedByTheCallersXoffIsHeld) {
  PtyPair pty;
  LineSettings settings;
  settings.descriptor = pty.slave;
  FakeClock clock;
  auto line = MakeHandedOverLine(clock, settings);
  line->Open(settings);
  ASSERT_EQ(write(pty.master, "\x13#", 2), 2);
  EXPECT_EQ(Receive(*line, 1), "#");  // the kernel took the XOFF
  EXPECT_EQ(line->Send("x"), (Line::Sent{0, true}));
  ASSERT_EQ(write(pty.master, "\x11#", 2), 2);
  EXPECT_EQ(Receive(*line, 1), "#");
  EXPECT_EQ(line->Send("x"), (Line::Sent{1, false}));
}

TEST(LineHandedOver, DescriptorThatIsNotOpenThrows) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  close(fd);
  LineSettings settings;
  settings.descriptor = fd;
  auto line = MakeHandedOverLine(SystemClock(), settings);
  EXPECT_THROW(line->Open(settings), std::runtime_error);
  EXPECT_FALSE(line->CarrierLost());
  EXPECT_EQ(line->Send("ab").bytes, 2u);  // no port open: counts as sent
}

TEST(LineHandedOver, TerminalIsRawWhileOpenAndRestoredOnClose) {
  PtyPair pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  const int flagsBefore = fcntl(pty.slave, F_GETFL);

  LineSettings settings;
  settings.descriptor = pty.slave;
  auto line = MakeHandedOverLine(SystemClock(), settings);
  line->Open(settings);
  termios raw{};
  ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(raw.c_oflag & OPOST, 0u);
  EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&before));

  ASSERT_EQ(write(pty.master, "k\xff\r", 3), 3);
  EXPECT_EQ(Receive(*line, 3), "k\xff\r");  // no telnet on a terminal
  EXPECT_EQ(line->Send("\xff\n").bytes, 2u);
  char buf[8];
  ASSERT_EQ(read(pty.master, buf, sizeof buf), 2);
  EXPECT_EQ(std::string(buf, 2), "\xff\n");

  line->Close();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(fcntl(pty.slave, F_GETFL), flagsBefore);
}

TEST(LineHandedOver, TerminalHangUpIsALostCarrier) {
  PtyPair pty;
  LineSettings settings;
  settings.descriptor = pty.slave;
  auto line = MakeHandedOverLine(SystemClock(), settings);
  line->Open(settings);
  EXPECT_FALSE(line->CarrierLost());
  pty.CloseMaster();
  EXPECT_TRUE(line->CarrierLost());
  EXPECT_EQ(line->Send("x").bytes, 0u);
}

// The caller's line on each kind of descriptor that a BBS hands over; the
// test holds the very open file that the line is given, as the BBS does.
TEST(LineHandedOver, NeverChangesTheModeOfTheOpenFileItIsHandedAndNeverWaits) {
  enum class Kind { kSocket, kTerminal, kTerminalMaster };
  struct Case {
    const char* name;
    Kind kind;
    bool ownDescriptor;  // read and written through a descriptor of the line's own
  } cases[] = {
      {"a socket", Kind::kSocket, false},
      {"a terminal", Kind::kTerminal, true},
      // A pseudo-terminal's master cannot be opened again (that would make
      // a new one): the line uses the shared descriptor as it is.
      {"a terminal's master end", Kind::kTerminalMaster, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int handed = -1, caller = -1;
    std::unique_ptr<PtyPair> pty;
    if (c.kind == Kind::kSocket) {
      int sv[2];
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
      handed = sv[0];
      caller = sv[1];
    } else {
      pty = std::make_unique<PtyPair>();
      handed = c.kind == Kind::kTerminal ? pty->slave : pty->master;
      caller = c.kind == Kind::kTerminal ? pty->master : pty->slave;
      if (c.kind == Kind::kTerminalMaster) {
        // The caller's side passes bytes as they are.
        termios raw{};
        ASSERT_EQ(tcgetattr(pty->slave, &raw), 0);
        cfmakeraw(&raw);
        ASSERT_EQ(tcsetattr(pty->slave, TCSANOW, &raw), 0);
      }
    }
    const int flags = fcntl(handed, F_GETFL);
    ASSERT_EQ(flags & O_NONBLOCK, 0);

    LineSettings settings;
    settings.descriptor = handed;
    settings.lineSpeed = 38400;
    FakeClock clock;
    auto line = MakeHandedOverLine(clock, settings);
    line->Open(settings);
    EXPECT_EQ(fcntl(handed, F_GETFL), flags);
    const int reads = line->Watching().fd;
    EXPECT_EQ(reads != handed, c.ownDescriptor);
    EXPECT_EQ(IsOwnDescriptor(reads), c.ownDescriptor);

    ASSERT_EQ(write(caller, "keys", 4), 4);
    EXPECT_EQ(Receive(*line, 4), "keys");
    EXPECT_EQ(line->ReadByte(), std::nullopt);  // nothing more: no wait in the read
    // The caller reads nothing, and the line is held still by a means that
    // stays: the socket's send buffer set to a size of the test's and
    // checked (a Unix stream socket makes room only as its reader reads);
    // the terminal stopped by the caller's XOFF, which the kernel keeps
    // until XON. The sends fill it until it takes nothing, and go on taking
    // nothing; none of them waits past its bounded attempt. A terminal's
    // master end has no such means (a pseudo-terminal makes room again as
    // its line discipline moves input on): every byte it took is counted.
    const std::string block(4096, 'z');
    std::size_t sent = 0;
    if (c.kind == Kind::kSocket) {
      const int size = 64 * 1024;
      int got = 0;
      socklen_t length = sizeof got;
      ASSERT_EQ(setsockopt(handed, SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
      ASSERT_EQ(getsockopt(handed, SOL_SOCKET, SO_SNDBUF, &got, &length), 0);
      ASSERT_GE(got, size);
      ASSERT_LE(got, 4 * size);
    }
    if (c.kind == Kind::kTerminal) {
      sent += line->Send(block.substr(0, 100)).bytes;  // before the XOFF
      // The marker after it shows that the terminal has taken it in.
      ASSERT_EQ(write(caller, "\x13#", 2), 2);
      ASSERT_EQ(Receive(*line, 1), "#");
    }
    int sends = 0;
    for (std::size_t taken; sends < 1000 && (taken = line->Send(block).bytes) > 0; ++sends)
      sent += taken;
    EXPECT_LT(sends, 1000);  // it took nothing at last: nobody reads
    if (c.kind != Kind::kTerminalMaster) {
      for (int i = 0; i < 3; ++i) {
        const Line::Sent more = line->Send(block);
        EXPECT_EQ(more.bytes, 0u);
        // A terminal knows the caller's XOFF as the reason.
        EXPECT_EQ(more.held, c.kind == Kind::kTerminal);
      }
    }
    EXPECT_GT(sent, 0u);
    EXPECT_FALSE(line->CarrierLost());
    EXPECT_EQ(fcntl(handed, F_GETFL), flags);

    // The caller takes it all; the line goes on. Every byte that came was
    // counted: "more" comes right after them.
    if (c.kind == Kind::kTerminal) {
      ASSERT_EQ(write(caller, "\x11#", 2), 2);
      ASSERT_EQ(Receive(*line, 1), "#");
    }
    const std::string taken = ReadExactly(caller, sent);
    EXPECT_EQ(taken, std::string(sent, 'z'));
    EXPECT_EQ(line->Send("more").bytes, 4u);
    EXPECT_EQ(ReadExactly(caller, 4), "more");

    line->Close();
    EXPECT_EQ(fcntl(handed, F_GETFL), flags);
    EXPECT_FALSE(IsOwnDescriptor(reads));
    if (c.kind == Kind::kSocket) {
      close(handed);
      close(caller);
    }
  }
}

}  // namespace
}  // namespace yulden
