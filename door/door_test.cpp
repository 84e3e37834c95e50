/*
 * Runs the Door console against a fake line, terminal and clock and compares the bytes that reach
 * the caller with those that reach the local screen. Output is only gathered when printed, so a
 * test calls Flush, waits or shuts down before it compares. The end of a run shows as a ProgramEnd
 * exception, after which the fakes can still be inspected. Time moves on the fake clock, where At
 * plants an event in the middle of a wait. The last test puts a real line over a socket pair in
 * place of the fake one.
 */
#include "door/door.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "base/text.h"
#include "door/program_end.h"
#include "platform/line_factory.h"
#include "platform/signals.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"

namespace yulden {
namespace {

const std::string ESC = "\x1b";

// Sets the speed alone; the other settings keep their defaults.
LineSettings Speed(std::int32_t lineSpeed) {
  LineSettings settings;
  settings.lineSpeed = lineSpeed;
  return settings;
}

// A run on fakes in a scratch directory (DEBUG.MUL lands there).
class DoorTest : public ::testing::Test {
 protected:
  // Whatever setting up the run sent is dropped, so the tests can compare line.sent from an empty
  // start.
  explicit DoorTest(FakeRun::Caller caller = FakeRun::Caller::kRemoteAnsi) : fake(caller) {
    line.sent.clear();
  }
  std::string Log() const { return dir.ReadFile("DEBUG.MUL"); }

  // The order of the members matters: inDir needs the path of dir, and the references below can
  // bind only after fake is built. Destruction runs the other way, so the door is shut down while
  // the scratch directory still exists.
  e2e::LordDir dir;
  InDirectory inDir{dir.Path()};
  FakeRun fake;
  Door& door = fake.door;
  FakeLine::Shared& line = fake.line;
  FakeTerminal& terminal = fake.terminal;
  FakeClock& clock = fake.clock;
};

// The same to a caller without ANSI.
class PlainDoorTest : public DoorTest {
 protected:
  PlainDoorTest() : DoorTest(FakeRun::Caller::kRemotePlain) {}
};

// The door as the program starts, not open yet.
class ClosedDoorTest : public DoorTest {
 protected:
  // These tests call ChooseLine and OpenDoor themselves; on an open line ChooseLine would throw.
  ClosedDoorTest() : DoorTest(FakeRun::Caller::kClosed) {}
};

TEST_F(DoorTest, DoorCodesBecomeColours) {
  // The literals are split because a hex escape takes in the hex digits that follow it: "\x036"
  // would be one character, not a 3 and its selector '6'. Selector 6 gives the pair {28, 0}, seen
  // as bright, blinking red; selector 0 falls outside 1..36 and gives grey on black, which is sent
  // as the short reset.
  door.PrintText(
      "\x03"
      "6Time Has EXPIRED\x03"
      "0");
  door.Flush();
  EXPECT_EQ(line.sent, ESC + "[0;1;5;31;40mTime Has EXPIRED" + ESC + "[0m");
  EXPECT_EQ(terminal.written, line.sent);
}

// The same text as above: the code is still taken out together with its selector, so no stray '6'
// or '0' is printed.
TEST_F(PlainDoorTest, DoorCodesAreDroppedWithoutAnsi) {
  door.PrintText(
      "\x03"
      "6Time Has EXPIRED\x03"
      "0");
  door.Flush();
  EXPECT_EQ(line.sent, "Time Has EXPIRED");
  EXPECT_EQ(terminal.written, "Time Has EXPIRED");
}

// The odd selectors at the end of the table pin the arithmetic of DoorColorPair. '@' is 64 - 48 =
// 16, less 7 is 9, the same as '9'; '\\' is 92 - 48 - 7 = 37, one past the last pair, and '/' is
// -1, so both fall back to {7, 0}.
TEST_F(DoorTest, EveryDoorCodeSelectorGivesItsColours) {
  // The colour pairs of the door's own codes as the caller receives them.
  const std::pair<char, const char*> cases[] = {
      {'1', "0;1;36;40"},
      {'2', "0;1;33;40"},
      {'3', "0;35;40"},
      {'4', "0;1;37;44"},
      {'5', "0;32;40"},
      {'6', "0;1;5;31;40"},
      {'7', "0;34;40"},
      {'8', "0;1;37;40"},
      {'9', "0;1;32;40"},
      {'A', "0;1;33;44"},
      {'B', "0;1;35;44"},
      {'C', "0;1;36;44"},
      {'D', "0;37;44"},
      {'E', "0;1;33;42"},
      {'F', "0;1;37;42"},
      {'G', "0;1;37;46"},
      {'H', "0;1;33;46"},
      {'I', "0;30;46"},
      {'J', "0;1;37;41"},
      {'K', "0;1;33;41"},
      {'L', "0;1;36;41"},
      {'M', "0;1;32;41"},
      {'N', "0;1;37;45"},
      {'O', "0;1;33;45"},
      {'P', "0;30;45"},
      {'Q', "0;30;43"},
      {'R', "0;1;36;43"},
      {'S', "0;1;33;43"},
      {'T', "0;1;37;43"},
      {'U', "0;7"},
      {'V', "0;34;47"},
      {'W', "0;1;33;47"},
      {'X', "0;1;37;47"},
      {'Y', "0;5;37;40"},
      {'Z', "0;1;5;33;40"},
      {'[', "0;1;5;37;40"},
      // Other selectors: what the arithmetic gives, grey on black outside 1..36.
      {':', "0;35;40"},
      {'@', "0;1;32;40"},
      {';', "0;1;37;44"},
      {'0', "0"},
      {'a', "0"},
      {'\\', "0"},
      {'/', "0"},
      {' ', "0"},
      {'\xC8', "0"},
  };
  for (const auto& [selector, body] : cases) {
    // The fake line adds to sent, so it is emptied before the next selector is tried.
    line.sent.clear();
    door.PrintText(std::string("\x03") + selector + "x");
    door.Flush();
    EXPECT_EQ(line.sent, ESC + "[" + body + "mx") << "selector " << selector;
  }
}

// In the second case the first 3 takes the second one as its selector, 3 - 48 = -45, which resets
// the colour; the '6' after it is then plain text. In the third, two codes with no text between
// them still send both sequences.
TEST_F(DoorTest, OddDoorCodes) {
  struct Case {
    std::string text, sent;
  } cases[] = {
      {"ab\x03", "ab"},  // lone 3 at the end
      {"a\x03\x03"
       "6b",
       "a" + ESC + "[0m6b"},  // the 3 after a 3 is its selector
      {"\x03"
       "4\x03"
       "5",
       ESC + "[0;1;37;44m" + ESC + "[0;32;40m"},
  };
  for (const Case& c : cases) {
    line.sent.clear();
    door.PrintText(c.text);
    door.Flush();
    EXPECT_EQ(line.sent, c.sent) << c.text;
  }
}

TEST_F(DoorTest, SetColorSendsEveryPairButNoneForBlackOnBlack) {
  door.SetColor(0, 0);
  door.Flush();
  EXPECT_EQ(line.sent, "");
  // Three valid calls give three sequences, the repeated 14 included: the door does not leave out
  // a colour that is already set.
  door.SetColor(7, 0);
  door.SetColor(14, 0);
  door.SetColor(14, 0);
  door.SetColor(32, 0);  // out of range: nothing
  door.Flush();
  EXPECT_EQ(line.sent, ESC + "[0m" + ESC + "[0;1;33;40m" + ESC + "[0;1;33;40m");
}

TEST_F(DoorTest, MoveCursorAndClearScreenWithAnsi) {
  door.MoveCursor(5, 12);
  door.ClearScreen();
  door.Flush();
  EXPECT_EQ(line.sent, ESC + "[5;12H" + ESC + "[2J");
  EXPECT_EQ(terminal.written, line.sent);
}

TEST_F(PlainDoorTest, WithoutAnsiNoColourAFormFeedButTheCursorStillMoves) {
  door.SetColor(14, 0);
  door.MoveCursor(5, 12);
  door.ClearScreen();
  door.Flush();
  EXPECT_EQ(line.sent, ESC + "[5;12H\f");
}

// Default settings are local, so ChooseLine returns before it calls the factory and OpenDoor finds
// no chosen line. The door keeps talking to its null line, and that is what CloseDoor closes; the
// fake line must stay untouched throughout.
TEST_F(ClosedDoorTest, LocalModeSendsNothingButShowsEverything) {
  door.ChooseLine({});  // line speed 0
  door.SetCallerAnsi(true);
  door.OpenDoor();
  door.PrintText("Hello");
  door.MoveCursor(1, 1);
  door.Flush();
  line.incoming = {'R'};
  EXPECT_EQ(door.ReadKey(), "");  // the line is never asked
  EXPECT_EQ(line.sendAttempts, 0);
  EXPECT_FALSE(line.opened);
  EXPECT_EQ(terminal.written, "Hello" + ESC + "[1;1H");
  EXPECT_THROW(door.CloseDoor(), ProgramEnd);
  EXPECT_FALSE(line.closed);
}

// The three NewLines calls give four line ends in total, one more than 0 + 1 + 2. In the second
// CenterText case only "ab" counts: 39 - 2 / 2 = 38 blanks, with the four code bytes kept in the
// result.
TEST_F(PlainDoorTest, NewLinesAndCenterText) {
  door.NewLines(0);
  door.NewLines(1);
  door.NewLines(2);
  door.Flush();
  EXPECT_EQ(line.sent, "\r\n\r\n\r\n\r\n");
  EXPECT_EQ(CenterText("(**CARRIER DROPPED**)"), std::string(29, ' ') + "(**CARRIER DROPPED**)");
  EXPECT_EQ(CenterText("\x03"
                       "6ab\x03"
                       "0"),
            std::string(38, ' ') +
                "\x03"
                "6ab\x03"
                "0");
}

// Ties printing, stripping and centring together: if one of them read a code differently, coloured
// lines would sit off centre. It runs without ANSI because then the bytes sent hold no colour
// sequences and can be compared with the stripped text directly.
TEST_F(PlainDoorTest, DoorCodesAreMeasuredAsTheyArePrinted) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"plain", "plain"},
      {"\x03"
       "6ab\x03"
       "0",
       "ab"},
      {"ab\x03", "ab"},  // lone 3 at the end
      {"a\x03\x03"
       "6b",
       "a6b"},  // the 3 after a 3 is its selector
      {"\x03\x03X", "X"},
      {"a\x03\x03xb\x03", "axb"},
  };
  for (const Case& c : cases) {
    line.sent.clear();
    door.PrintText(c.text);
    door.Flush();
    EXPECT_EQ(line.sent, c.shown) << VisibleControls(c.text);
    EXPECT_EQ(StripDoorCodes(c.text), c.shown) << VisibleControls(c.text);
    // The division rounds down, so the odd width of "plain" gives 39 - 5 / 2 = 37 blanks.
    EXPECT_EQ(CenterText(c.text), std::string(39 - c.shown.size() / 2, ' ') + c.text);
  }
}

TEST_F(ClosedDoorTest, LineSpeedsOutsideTheListEndTheRunWithALogLine) {
  // ChooseLine accepts the speed and makes the line; only OpenDoor checks it, before Open is
  // called, so the line is never opened.
  door.ChooseLine(Speed(14400));
  EXPECT_THROW(door.OpenDoor(), ProgramEnd);
  EXPECT_FALSE(line.opened);
  EXPECT_NE(terminal.written.find("Error Initializing Port!\r\n"), std::string::npos);
  // Three blanks stand before "Date": two end the error text itself and one belongs to the log
  // line.
  EXPECT_EQ(Log(), "Invalid Baudrate Error!   Date >12-24-2001 18:00:00\r\n");

  // The first door has ended, so an accepted speed needs a run of its own. Here line_ points at
  // the opened line, and closing the door must close it.
  FakeRun other;
  other.door.ChooseLine(Speed(115200));
  other.door.OpenDoor();
  EXPECT_TRUE(other.line.opened);
  EXPECT_THROW(other.door.CloseDoor(), ProgramEnd);
  EXPECT_TRUE(other.line.closed);
}

TEST_F(ClosedDoorTest, TheLineSettingsReachTheLine) {
  LineSettings settings;
  settings.descriptor = 7;
  settings.commPort = " 7";
  settings.lineSpeed = 57600;
  settings.handedOver = false;
  settings.device = "/dev/ttyS6";
  door.ChooseLine(settings);
  door.OpenDoor();
  EXPECT_EQ(line.settings.descriptor, 7);
  EXPECT_EQ(line.settings.device, "/dev/ttyS6");
  EXPECT_EQ(line.settings.commPort, " 7");
  EXPECT_EQ(line.settings.lineSpeed, 57600);
  // The test does not set flowControl, so this checks what the line gets when nobody chose a
  // value.
  EXPECT_EQ(line.settings.flowControl, 3);
  EXPECT_FALSE(line.settings.handedOver);
}

TEST_F(ClosedDoorTest, AUtf8CallerGetsEveryCharacterAsUtf8AndTheLocalScreenCodePage437) {
  door.ChooseLine(Speed(38400));
  door.SetCallerAnsi(true);
  // With the character set given outright, OpenDoor sends no probe, so line.sent holds just what
  // the test prints.
  door.SetCallerCharset(CallerCharset::kUtf8);
  door.OpenDoor();
  // A picture's blocks and box lines, a PC glyph below 32 (the spade) and
  // above 126 (the house), colour and cursor sequences, a bell and the line
  // ends; the direct screen's status line stays local.
  door.SetColor(14, 0);
  door.PrintText("\xdb\xb1\xc9\xcd\x06\x7f\x15\x82");
  door.MoveCursor(5, 12);
  door.PrintText("\a\b");
  door.NewLine();
  door.ClearScreen();
  door.Direct().WriteAt(25, 1, "\xb3 Bob");
  door.Flush();
  // Eight code page 437 bytes become eight UTF-8 sequences, 0xdb for instance e2 96 88. The bytes
  // 0x06, 0x15 and 0x7f are sent as glyphs, while bell, backspace, carriage return, line feed and
  // escape pass through as controls. The status line is absent here; on the local screen it stands
  // between a cursor save (ESC 7) and restore (ESC 8).
  EXPECT_EQ(line.sent, ESC +
                           "[0;1;33;40m"
                           "\xe2\x96\x88\xe2\x96\x92\xe2\x95\x94\xe2\x95\x90"
                           "\xe2\x99\xa0\xe2\x8c\x82\xc2\xa7\xc3\xa9" +
                           ESC + "[5;12H\a\b\r\n" + ESC + "[2J");
  EXPECT_EQ(terminal.written, ESC + "[0;1;33;40m\xdb\xb1\xc9\xcd\x06\x7f\x15\x82" + ESC +
                                  "[5;12H\a\b\r\n" + ESC + "[2J" + ESC + "7" + ESC + "[25;1H" +
                                  ESC + "[0;37;40m\xb3 Bob" + ESC + "8");
}

TEST_F(ClosedDoorTest, FailLogsTheTextAndEndsTheRun) {
  EXPECT_THROW(door.Fail("Something broke  "), ProgramEnd);
  EXPECT_EQ(Log(), "Something broke   Date >12-24-2001 18:00:00\r\n");
  // Fail itself prints nothing on the screen.
  EXPECT_EQ(terminal.written, "");
  // Logging needs no line, so it still works after the door has closed.
  door.AppendDiagnostic("A note");
  EXPECT_EQ(Log(),
            "Something broke   Date >12-24-2001 18:00:00\r\n"
            "A note Date >12-24-2001 18:00:00\r\n");
}

TEST_F(DoorTest, LostCarrierEndsTheRunWithTheLocalMessageOnly) {
  door.PrintText("before");
  line.carrierLost = true;
  // Printing after the loss must not throw: the text is only gathered, and the carrier is looked
  // at when Flush sends. ShowCarrierDropped then clears what was meant for the caller but adds its
  // message behind the gathered local text, which gives the order checked below.
  door.PrintText("x");
  EXPECT_THROW(door.Flush(), ProgramEnd);  // the carrier is taken at the send
  EXPECT_EQ(line.sent, "");
  // What was printed shows on the local screen, then the message.
  EXPECT_EQ(terminal.written.rfind("beforex", 0), 0u) << terminal.written;
  EXPECT_NE(terminal.written.find(std::string(29, ' ') + "(**CARRIER DROPPED**)\r\n"),
            std::string::npos);
  EXPECT_TRUE(line.closed);
}

TEST_F(PlainDoorTest, ACarrierFoundGoneWhileReadingEndsTheWaitForAKey) {
  line.dropCarrierWhenDrained = true;
  EXPECT_THROW(door.WaitForAnyKey(), ProgramEnd);
  EXPECT_NE(terminal.written.find("(**CARRIER DROPPED**)"), std::string::npos);
}

// Pins the bound on refused sends at 100 in a row. The first Flush fails 99 times and gets through
// on the 100th attempt; the second gives up after 100 failures. The sum also proves that closing
// the door afterwards does not try the dead line again.
TEST_F(PlainDoorTest, ALineThatTakesNothingEndsTheRunWithTheWriteError) {
  line.refuseSends = 99;
  door.PrintText("ok");
  door.Flush();  // 99 failures, then it goes
  EXPECT_EQ(line.sent, "ok");
  line.refuseSends = 1000;
  door.PrintText("x");
  EXPECT_THROW(door.Flush(), ProgramEnd);
  EXPECT_EQ(line.sendAttempts, 99 + 1 + 100);
  EXPECT_NE(terminal.written.find("Error Writing Character to Com Port.  \r\n"), std::string::npos);
  EXPECT_EQ(Log().rfind("Error Writing Character to Com Port.   Date >", 0), 0u);
}

TEST_F(PlainDoorTest, OutputTheCallerHoldsIsNoWriteFailure) {
  line.clock = &clock;
  // Held is not refused: 150 held attempts are more than the 100 refusals that end a run, yet the
  // text must arrive. They take 15 seconds, a tenth of a second apiece.
  line.holdSends = 150;  // fifteen seconds of attempts that find it held
  const MonoNanos start = clock.Now();
  door.PrintText("rest");
  door.Flush();
  EXPECT_EQ(line.sent, "rest");
  EXPECT_EQ(clock.Now() - start, 15 * kSecond);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(terminal.written.find("Error Writing"), std::string::npos);
}

TEST_F(DoorTest, OutputHeldUntilTheTimeIsUpEndsTheVisitWithTheTimeUpMessage) {
  door.SetTimeLimit(30);
  line.clock = &clock;
  // Far more than the limit lets through: at a tenth of a second per attempt it would last over a
  // day, so only the time limit can end this wait.
  line.holdSends = 1'000'000;
  const MonoNanos start = clock.Now();
  door.PrintText("held");
  EXPECT_THROW(door.Flush(), ProgramEnd);
  EXPECT_EQ(line.sent, "");  // the caller held it all
  // The message shows on the local screen only.
  EXPECT_NE(terminal.written.find("held\r\n\r\n" + ESC + "[0;1;5;31;40mTime Has EXPIRED"),
            std::string::npos)
      << terminal.written;
  EXPECT_NE(terminal.written.find(std::string(80, ' ')), std::string::npos);
  // 30 seconds until the limit and the two-second pause after the message.
  EXPECT_GE(clock.Now() - start, 32 * kSecond);
  EXPECT_LT(clock.Now() - start, 33 * kSecond);
  EXPECT_EQ(Log(), "");
  EXPECT_TRUE(line.closed);
}

// At the end of a run the limit still bounds how long held output is waited for, but it must not
// start the time-up message, as the run is ending already. Shutdown returns normally here instead
// of throwing, and the line is still given back.
TEST_F(PlainDoorTest, OutputHeldAtTheEndOfTheRunIsLeftWhenTheTimeIsUp) {
  door.SetTimeLimit(5);
  line.clock = &clock;
  line.holdSends = 1'000'000;
  door.PrintText("farewell");
  door.Shutdown();  // the end of the run: the last output goes out first
  EXPECT_EQ(line.sent, "");
  EXPECT_TRUE(line.closed);
  EXPECT_EQ(terminal.written.rfind("farewell", 0), 0u) << terminal.written;
  EXPECT_EQ(terminal.written.find("Time Has EXPIRED"), std::string::npos);
}

TEST(DoorTimeLimit, EveryKeyWaitEndsTwoSecondsAfterTheTimeIsUp) {
  const std::string expired = ESC + "[0;1;5;31;40mTime Has EXPIRED" + ESC + "[0m\r\n\r\n";
  auto prompt = [](Door& d) { d.PromptKey(" ", "", ""); };
  struct Case {
    const char* what;
    std::function<void(Door&)> wait;
    int limit;          // seconds
    bool nearMidnight;  // the limit ends after midnight
    std::string typed;  // keys the caller typed ahead
    MonoNanos took;     // from the start to the end of the run
    std::string sent;   // all the caller gets
  } cases[] = {
      {"a prompt", prompt, 60, false, "", 62 * kSecond, " \r\n\r\n" + expired},
      {"a <MORE>", [](Door& d) { d.WaitForAnyKey(); }, 60, false, "", 62 * kSecond,
       "\r\n\r\n" + expired},
      {"a wait for a key with a pause", [](Door& d) { d.WaitKey(100000); }, 60, false, "",
       62 * kSecond, "\r\n\r\n" + expired},
      {"a prompt past midnight", prompt, 60, true, "", 62 * kSecond, " \r\n\r\n" + expired},
      // The first prompt ends at once; the two seconds after the message
      // take the keys that come in them.
      {"a limit of 0", prompt, 0, false, "xab", 2 * kSecond, " \r\n\r\n" + expired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRun run(FakeRun::Caller::kRemoteAnsi);
    // The date is moved before the start is read. From 23:59:30 a limit of 60 seconds ends at
    // 00:00:30 the next day; a limit kept as a time of day would go wrong there.
    if (c.nearMidnight) run.clock.SetDate({2001, 12, 24, 23, 59, 30});
    run.line.sent.clear();
    for (char k : c.typed) run.line.incoming.push_back(static_cast<std::uint8_t>(k));
    run.door.SetTimeLimit(c.limit);
    const MonoNanos start = run.clock.Now();
    // Turns a wait that ignores the limit into a failed test: the run should be over two seconds
    // after the limit, eight before this event.
    run.clock.At(start + (c.limit + 10) * kSecond, [] { FAIL() << "waited past the limit"; });
    EXPECT_THROW(c.wait(run.door), ProgramEnd);
    EXPECT_EQ(run.line.sent, c.sent);
    EXPECT_GE(run.clock.Now() - start, c.took);
    EXPECT_LT(run.clock.Now() - start, c.took + kSecond);
    // For the limit of 0 this shows that "xab" was read and thrown away: 'x' does not answer the
    // prompt, and no key is left behind in the line.
    EXPECT_TRUE(run.line.incoming.empty());
    // The status line is blanked on the local screen.
    EXPECT_NE(run.terminal.written.find(std::string(80, ' ')), std::string::npos);
    EXPECT_TRUE(run.line.closed);
  }
}

TEST_F(PlainDoorTest, ACarrierThatDropsWithoutWakingTheWaitIsSeenWithinItsWatch) {
  door.SetTimeLimit(600);
  line.clock = &clock;
  // The line asks to be looked at every half second. The carrier drops one nanosecond after the
  // three-second look, which therefore misses it, and the look at 3.5 seconds finds it.
  line.carrierWatch = kSecond / 2;
  const MonoNanos start = clock.Now();
  line.carrierDropsAt = start + 3 * kSecond + 1;
  EXPECT_THROW(door.WaitForAnyKey(), ProgramEnd);
  EXPECT_EQ(clock.Now() - start, 3 * kSecond + kSecond / 2);
  EXPECT_NE(terminal.written.find("(**CARRIER DROPPED**)"), std::string::npos);
}

// The wait ends at the earlier of its own deadline and the time limit. Here its own comes first,
// so it returns "" and no time-up message is sent.
TEST_F(PlainDoorTest, AKeyWaitShorterThanTheTimeLeftEndsOnItsOwn) {
  door.SetTimeLimit(60);
  EXPECT_EQ(door.WaitKey(18), "");
  EXPECT_EQ(line.sent, "");
}

TEST_F(ClosedDoorTest, APortThatCannotBeOpenedIsLoggedAndEndsLikeALostCarrier) {
  line.openFailure = "Cannot open the serial port /dev/ttyS7: No such file or directory";
  door.ChooseLine(Speed(9600));
  EXPECT_THROW(door.OpenDoor(), ProgramEnd);
  EXPECT_EQ(Log(),
            "Cannot open the serial port /dev/ttyS7: No such file or directory"
            " Date >12-24-2001 18:00:00\r\n");
  EXPECT_NE(terminal.written.find(std::string(29, ' ') + "(**CARRIER DROPPED**)\r\n"),
            std::string::npos);
  // OpenDoor points line_ at the chosen line only after Open has succeeded. When Open throws,
  // Shutdown therefore closes the null line.
  EXPECT_FALSE(line.closed);  // nothing was opened
}

TEST_F(PlainDoorTest, PromptKeyTakesOnlyAllowedKeysAndEchoesTheBlank) {
  door.SetTimeLimit(600);
  line.incoming = {'9', 'a', '\r', '3'};
  // '9', 'a' and the carriage return are read and dropped without an echo. The two blanks sent are
  // the prompt's echo argument and the blank that stands for the accepted key, followed by the
  // line end.
  EXPECT_EQ(door.PromptKey(" ", "", "12345678"), "3");
  door.Flush();
  EXPECT_EQ(line.sent, "  \r\n");

  // An empty list of allowed keys stands for the usual set: '`' and '/' are not in DefaultKeySet
  // and are passed over, while carriage return and backspace are taken. The two-byte key needs its
  // length given, or the string would end at the zero byte.
  terminal.keys = {std::string("\0H", 2), "`", "/", "\r"};
  EXPECT_EQ(door.PromptKey(" ", "", ""), "\r");
  terminal.keys = {"\b"};
  EXPECT_EQ(door.PromptKey(" ", "", ""), "\b");
  // The key comes five seconds into the wait, so the prompt has to wake up for it.
  clock.At(clock.Now() + 5 * kSecond, [&] { line.incoming.push_back('E'); });
  EXPECT_EQ(door.PromptKey(" ", "", "EeFf"), "E");
}

TEST_F(PlainDoorTest, LocalKeysComeBeforeRemoteOnes) {
  terminal.keys = {"L"};
  line.incoming = {'R'};
  EXPECT_EQ(door.ReadKey(), "L");
  EXPECT_EQ(door.ReadKey(), "R");
  EXPECT_EQ(door.ReadKey(), "");
}

TEST_F(ClosedDoorTest, APromptWithNoKeyboardLeftAndNoLineEndsTheRun) {
  door.OpenDoor();  // local; the fake keyboard has no keys and no descriptor
  // The limit is an hour away, so a prompt that waited for it would show as a clock that had
  // moved.
  door.SetTimeLimit(3600);
  MonoNanos start = clock.Now();
  EXPECT_THROW(door.PromptKey(" ", "", ""), ProgramEnd);
  EXPECT_EQ(clock.Now(), start);  // ended at once, not at the time limit
  EXPECT_NE(terminal.written.find("(**CARRIER DROPPED**)"), std::string::npos);
}

// A pause of n ticks lasts between n - 1 and n ticks wherever in a tick it
// starts, also when a key arrives during it; every key that arrived stays
// for the next prompt.
TEST_F(DoorTest, TickPauseLastsBetweenNMinusOneAndNTicksAndLeavesTheKeys) {
  std::size_t keys = 0;
  for (const bool keyArrives : {false, true}) {
    for (const int n : {0, 1, 2, 18, 54}) {
      for (const MonoNanos into : {MonoNanos{0}, MonoNanos{1}, kTick / 2, kTick - 1}) {
        SCOPED_TRACE(testing::Message() << n << " ticks from " << into << " ns into a tick"
                                        << (keyArrives ? ", a key arriving" : ""));
        // Starts at a chosen point inside a fresh tick, since a pause counts boundaries and not
        // whole ticks. Half a tick in, a pause of 2 ends at the second boundary, after 1.5 ticks.
        clock.SleepUntil((clock.Now() / kTick + 1) * kTick + into);
        const MonoNanos start = clock.Now();
        if (keyArrives) {
          clock.At(start + kTick / 3, [&] { line.incoming.push_back('k'); });
          ++keys;
        }
        door.TickPause(n);
        const MonoNanos took = clock.Now() - start;
        EXPECT_LE(took, n * kTick);
        EXPECT_GE(took, n == 0 ? 0 : (n - 1) * kTick);
      }
    }
  }
  clock.Advance(kSecond);  // the keys of the pauses of 0 ticks
  // One key for each of the 5 pause lengths at each of the 4 starting points: 20 in all, none
  // eaten by a pause.
  EXPECT_EQ(line.incoming.size(), keys);
}

TEST_F(DoorTest, TickPauseShowsWhatWasPrintedWhileItLasts) {
  door.PrintText("Waiting for file access... ");
  std::string sentDuring, shownDuring;
  // The copies are taken in the middle of the pause. Looking only afterwards could not tell output
  // sent before the pause from output sent at its end.
  clock.At(clock.Now() + kSecond / 2, [&] {
    sentDuring = line.sent;
    shownDuring = terminal.written;
  });
  door.TickPause(18);
  EXPECT_EQ(sentDuring, "Waiting for file access... ");
  EXPECT_EQ(shownDuring, "Waiting for file access... ");
}

TEST_F(DoorTest, TickPauseEndsTheRunAtOnceWhenTheCallerLeaves) {
  MonoNanos start = clock.Now();
  clock.At(start + kSecond / 4, [&] { line.carrierLost = true; });
  EXPECT_THROW(door.TickPause(54), ProgramEnd);
  // The pause ends at the moment of the loss, not at its next tick boundary or its end.
  EXPECT_EQ(clock.Now() - start, kSecond / 4);
  EXPECT_NE(terminal.written.find("(**CARRIER DROPPED**)"), std::string::npos);

  // SIGHUP and SIGTERM count as the caller gone, the door open or not.
  for (int signal : {SIGHUP, SIGTERM}) {
    // The fixture's door has ended, so a new one is made. ChooseLine is never called on it: it
    // talks to its null line, whose carrier never drops, and only the signal can end the pause.
    Door unopened(terminal, clock, FakeLineFactory(line));
    InstallSignalHandlers();
    // A hang-up request outlives the door that saw it. It is cleared before and after, or it would
    // end the next round, or a later test, at its first wait.
    ClearHangupForTest();
    start = clock.Now();
    clock.At(start + kSecond, [signal] { raise(signal); });
    EXPECT_THROW(unopened.TickPause(54), ProgramEnd);
    EXPECT_EQ(clock.Now() - start, kSecond);
    ClearHangupForTest();
  }
}

TEST_F(DoorTest, TickPauseUnderAHeldLockIsAPlainPause) {
  // While this object lives EndIfCallerGone returns at once, even with the carrier lost. The pause
  // must run to its end without throwing: 18 ticks last at least 17.
  HangupDeferral held;
  line.carrierLost = true;
  MonoNanos start = clock.Now();
  door.TickPause(18);
  EXPECT_GE(clock.Now() - start, 17 * kTick);
}

TEST_F(PlainDoorTest, WaitKeyEndsAtTheTickBoundaryOrAtOnceWithAKey) {
  clock.SleepUntil((clock.Now() / kTick + 1) * kTick + kTick / 2);
  MonoNanos start = clock.Now();
  EXPECT_EQ(door.WaitKey(2), "");
  EXPECT_EQ(clock.Now(), (start / kTick + 2) * kTick);  // 1.5 ticks: the second boundary

  start = clock.Now();
  clock.At(start + kTick / 3, [this] { line.incoming.push_back('k'); });
  EXPECT_EQ(door.WaitKey(2), "k");
  EXPECT_EQ(clock.Now(), start + kTick / 3);

  terminal.keys.push_back("l");
  start = clock.Now();
  // A wait of 0 ticks is a single look: it gives a key that is already there, otherwise "", and
  // the clock does not move.
  EXPECT_EQ(door.WaitKey(0), "l");
  EXPECT_EQ(door.WaitKey(0), "");
  EXPECT_EQ(clock.Now(), start);
}

TEST_F(ClosedDoorTest, WaitLocalKeyTakesTheKeyboardOnly) {
  line.incoming = {'r'};
  terminal.keys = {std::string("\0H", 2), "y"};
  EXPECT_EQ(door.WaitLocalKey(), std::string("\0H", 2));
  EXPECT_EQ(door.WaitLocalKey(), "y");
  // The fake keyboard has no descriptor to wait on: no key can come.
  EXPECT_EQ(door.WaitLocalKey(), "");
  // The caller's 'r' is still waiting: the local wait never read the line.
  EXPECT_EQ(line.incoming.size(), 1u);

  terminal.lines = {"yes"};
  std::string answer;
  EXPECT_TRUE(door.ReadLocalLine(answer));
  EXPECT_EQ(answer, "yes");
  EXPECT_FALSE(door.ReadLocalLine(answer));
}

TEST_F(DoorTest, OutputGathersUntilAWaitAndThenGoesOutOnceToBothScreens) {
  door.SetColor(14, 0);
  door.PrintText("Gold");
  door.MoveCursor(3, 4);
  door.NewLine();
  EXPECT_EQ(line.sendAttempts, 0);
  EXPECT_EQ(terminal.writes, 0);

  const MonoNanos start = clock.Now();
  std::string sentDuringThePause;
  // A pause of 2 lasts at least one whole tick, so half a tick in is always inside it. A pause of
  // 1 could be over by then.
  clock.At(start + kTick / 2, [&] { sentDuringThePause = line.sent; });
  door.TickPause(2);
  const std::string expected = ESC + "[0;1;33;40mGold" + ESC + "[3;4H\r\n";
  EXPECT_EQ(sentDuringThePause, expected);
  EXPECT_EQ(line.sendAttempts, 1);
  EXPECT_EQ(terminal.written, expected);
  EXPECT_EQ(terminal.writes, 1);
  // The time at which the text reached the screen is the start of the pause, before the clock
  // moved.
  EXPECT_EQ(terminal.TimeOf("Gold"), start);  // on the local screen before the pause too

  door.TickPause(1);  // nothing new: nothing sent
  EXPECT_EQ(line.sendAttempts, 1);
  EXPECT_EQ(terminal.writes, 1);
}

TEST_F(PlainDoorTest, WhatAPromptPrintsIsOutBeforeItWaits) {
  door.SetTimeLimit(600);
  door.PrintText("Choose: ");
  const MonoNanos start = clock.Now();
  std::string sentBeforeTheKey;
  clock.At(start + 3 * kSecond, [&] {
    sentBeforeTheKey = line.sent;
    line.incoming.push_back('1');
  });
  EXPECT_EQ(door.PromptKey(" ", "", "12"), "1");
  EXPECT_EQ(sentBeforeTheKey, "Choose:  ");
  EXPECT_EQ(terminal.TimeOf("Choose"), start);
  // The echo and the line end wait for the next wait, or the end of the run.
  EXPECT_EQ(line.sent, "Choose:  ");
  EXPECT_THROW(door.CloseDoor(), ProgramEnd);
  // Of the three blanks after the colon one belongs to the text, one is the prompt's echo and one
  // stands for the key. The last one and the line end are sent by the closing Shutdown.
  EXPECT_EQ(line.sent, "Choose:   \r\n");
  EXPECT_EQ(terminal.written, "Choose:   \r\n");
}

TEST_F(PlainDoorTest, TheTimeUpMessageIsOutDuringItsPause) {
  door.SetTimeLimit(0);
  line.incoming = {'x'};
  const MonoNanos start = clock.Now();
  std::string sentInThePause;
  // One second in is the middle of the two-second pause after the message. The caller must be able
  // to read it before the line closes, and nothing more may follow it.
  clock.At(start + kSecond, [&] { sentInThePause = line.sent; });
  EXPECT_THROW(door.PromptKey(" ", "", ""), ProgramEnd);
  EXPECT_EQ(sentInThePause, " \r\n\r\nTime Has EXPIRED\r\n\r\n");
  EXPECT_EQ(line.sent, sentInThePause);
}

TEST_F(PlainDoorTest, LongOutputWithoutAWaitGoesOutAsItGathers) {
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    std::string piece = std::string(99, static_cast<char>('a' + i % 26)) + "\n";
    door.PrintText(piece);
    expected += piece;
  }
  // Ten kilobytes without a wait: most of it is out already, in a few sends.
  EXPECT_GT(line.sent.size(), 8000u);
  EXPECT_LE(line.sendAttempts, 3);
  EXPECT_EQ(expected.compare(0, line.sent.size(), line.sent), 0);
  EXPECT_EQ(terminal.written, line.sent);
  door.Flush();
  EXPECT_EQ(line.sent, expected);
  EXPECT_EQ(terminal.written, expected);
}

TEST_F(DoorTest, AHangUpSignalIsTakenAtTheNextSend) {
  InstallSignalHandlers();
  ClearHangupForTest();
  door.PrintText("shown");
  // The signal only leaves a request behind. The next print goes on as usual, and the send at the
  // start of TickPause acts on it, so the caller gets nothing and the local screen shows both
  // pieces.
  raise(SIGTERM);
  door.PrintText(" still");  // printing alone never ends the run
  EXPECT_THROW(door.TickPause(1), ProgramEnd);
  ClearHangupForTest();
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(terminal.written.rfind("shown still", 0), 0u);
  EXPECT_NE(terminal.written.find("(**CARRIER DROPPED**)"), std::string::npos);
  EXPECT_TRUE(line.closed);
}

TEST_F(DoorTest, ShutdownSendsWhatIsLeftAndGivesTheLineBack) {
  door.PrintText("last words");
  door.Direct().WriteAt(25, 1, "status");
  door.Shutdown();
  EXPECT_EQ(line.sent, "last words");
  EXPECT_EQ(terminal.written,
            "last words\x1b"
            "7\x1b[25;1H\x1b[0;37;40mstatus\x1b"
            "8");
  EXPECT_TRUE(line.closed);
  // The first call swapped line_ for the null line and emptied what had gathered, so a second one
  // sends nothing. CloseDoor relies on this, because the destructor calls Shutdown again after it.
  door.Shutdown();  // once is enough
  EXPECT_EQ(line.sent, "last words");
}

TEST_F(ClosedDoorTest, TheInstallersWaitsShowWhatWasPrintedFirst) {
  door.Direct().PrintLine("Are you sure?");
  terminal.keys = {"y"};
  EXPECT_EQ(terminal.written, "");
  EXPECT_EQ(door.WaitLocalKey(), "y");
  // Direct output is gathered like the rest, so it shows only once the wait begins.
  EXPECT_EQ(terminal.written, "\x1b[0;37;40mAre you sure?\r\n");
  door.Direct().Print("Erase? ");
  terminal.lines = {"n"};
  std::string answer;
  EXPECT_TRUE(door.ReadLocalLine(answer));
  EXPECT_EQ(terminal.written, "\x1b[0;37;40mAre you sure?\r\n\x1b[0;37;40mErase? ");
}

// The caller hangs up between the read that found nothing and the wait: the
// look for a key taken in just before the wait is what finds the line gone.
TEST(DoorInput, AHangUpFoundJustBeforeAWaitEndsTheRun) {
  const std::function<std::string(Door&)> waits[] = {
      [](Door& d) { return d.WaitForAnyKey(); },
      [](Door& d) { return d.PromptKey(" ", "", ""); },
  };
  for (const auto& wait : waits) {
    // Each wait gets its own run, because the one before has ended and closed its line.
    FakeRun fake(FakeRun::Caller::kRemoteAnsi);
    // The first empty read is the wait's own look for a key; the loss comes at the second, the
    // look just before blocking.
    fake.line.dropCarrierAtEmptyRead = 2;
    // Without the carrier check the wait for ever throws on the fake clock.
    EXPECT_THROW(wait(fake.door), ProgramEnd);
    EXPECT_NE(fake.terminal.written.find("(**CARRIER DROPPED**)"), std::string::npos);
  }
}

// A key that arrives between the read that found nothing and the wait is
// taken in by the carrier check before the wait; the wait must not then
// block on a line that has nothing more to say.
TEST(DoorInput, AKeyTakenInJustBeforeAWaitEndsTheWait) {
  const std::function<std::string(Door&)> waits[] = {
      [](Door& d) { return d.WaitForAnyKey(); },
      [](Door& d) { return d.WaitKey(2); },
      [](Door& d) { return d.PromptKey(" ", "", ""); },
  };
  for (const auto& wait : waits) {
    FakeRun fake(FakeRun::Caller::kRemoteAnsi);
    fake.line.arriveAfterEmpty = {'k'};
    // Without the key the wait for ever throws on the fake clock.
    EXPECT_EQ(wait(fake.door), "k");
  }
}

// The same bytes through the real line over a socketpair, as a caller gets them.
TEST(DoorOverASocket, CallerBytesWithAndWithoutAnsi) {
  struct Case {
    bool ansi;
    std::function<void(Door&)> print;
    std::string received;
  } cases[] = {
      {true,
       [](Door& d) {
         d.PrintText(
             "\x03"
             "6Time Has EXPIRED\x03"
             "0");
       },
       ESC + "[0;1;5;31;40mTime Has EXPIRED" + ESC + "[0m"},
      {false,
       [](Door& d) {
         d.PrintText(
             "\x03"
             "6Time Has EXPIRED\x03"
             "0");
       },
       "Time Has EXPIRED"},
      {true, [](Door& d) { d.MoveCursor(5, 12); }, ESC + "[5;12H"},
      {false, [](Door& d) { d.MoveCursor(5, 12); }, ESC + "[5;12H"},
      {false, [](Door& d) { d.ClearScreen(); }, "\f"},
      {true, [](Door& d) { d.ClearScreen(); }, ESC + "[2J"},
      {false, [](Door& d) { d.PrintText("\xff"); }, "\xff\xff"},  // telnet doubles 255
  };
  for (const Case& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    {
      // Keeps the fake terminal but makes a real line on the descriptor in the settings, running
      // on the system clock.
      FakeRun fake(FakeRun::Caller::kClosed, {}, "", [](const LineSettings& line) {
        return MakeHandedOverLine(SystemClock(), line);
      });
      LineSettings settings = Speed(38400);
      settings.descriptor = pair[1];
      fake.door.ChooseLine(settings);
      fake.door.SetCallerAnsi(c.ansi);
      fake.door.OpenDoor();
      // Nothing is flushed here: the door's destructor at the end of this block shuts the door
      // down, which sends what was gathered.
      c.print(fake.door);
    }
    // The writing end has to be closed before reading. The loop below then gets the bytes still
    // held in the socket and after them the end of the stream; with the end open, read would block
    // for ever.
    close(pair[1]);
    std::string received;
    char buf[256];
    for (ssize_t n; (n = read(pair[0], buf, sizeof buf)) > 0;) received.append(buf, n);
    close(pair[0]);
    EXPECT_EQ(received, c.received) << c.ansi << " " << received;
  }
}

}  // namespace
}  // namespace yulden
