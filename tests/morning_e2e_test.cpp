// Ten players take their first visits of the day, each played by a scripted
// caller over a socketpair, each in a LORD directory as the players before
// it left it; then each comes back and is refused.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"
#include "tests/support/vterm_screen.h"

namespace yulden::e2e {
namespace {

// A record of PLAYER.DAT: the name as stored, as shown, and the colour of
// each shown letter (0: the colour in force where the name is printed).
struct Player {
  std::string name;
  std::string shown;
  std::vector<int> colours;
};

const std::vector<Player> kPlayers = {
    {"`@B`0ob", "Bob", {12, 10, 10}},
    {"Ann", "Ann", {0, 0, 0}},
    {"`#C`9arl", "Carl", {13, 9, 9, 9}},
    {"Dora", "Dora", {0, 0, 0, 0}},
    {"`$Eve", "Eve", {14, 14, 14}},
    {"Finn", "Finn", {0, 0, 0, 0}},
    {"`!G`%us", "Gus", {11, 15, 15}},
    {"Hal", "Hal", {0, 0, 0}},
    {"Ida", "Ida", {0, 0, 0}},
    {"`2Jo`4e", "Joe", {2, 2, 4}},
    {"Deleted Account", "Deleted Account", {}},
    {"Kim", "Kim", {0, 0, 0}},
};
constexpr int kVisitors = 10;  // players 0 to 9, each on the node of its number

const std::string kRule =
    "`$-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2";
const std::string kSeparator = "`.                                `2-`0=`2-`0=`2-`0=`2-";
const char* const kColourWords[] = {"green",  "red",  "blue",   "orange",
                                    "silver", "gold", "yellow", "purple"};

using Lines = std::vector<std::string>;

std::string MailKey(int player) { return "MAIL" + std::to_string(player) + ".DAT"; }

// The directory's files by their upper-case names: one file per name in any
// letter case, or the program made a second one where it should have found
// the first.
std::map<std::string, std::string> Snapshot(const LordDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.FileNames()) {
    EXPECT_TRUE(files.emplace(UpperAscii(name), dir.ReadFile(name)).second) << name << " twice";
  }
  return files;
}

std::set<std::string> Keys(const std::map<std::string, std::string>& files) {
  std::set<std::string> keys;
  for (const auto& [key, bytes] : files) keys.insert(key);
  return keys;
}

// The CR LF lines added to a file that may only grow.
Lines Appended(const std::map<std::string, std::string>& before,
               const std::map<std::string, std::string>& after, const std::string& key) {
  const std::string old = before.contains(key) ? before.at(key) : "";
  const std::string now = after.contains(key) ? after.at(key) : "";
  EXPECT_EQ(now.substr(0, old.size()), old) << key << " was changed, not appended to";
  std::string added = now.size() > old.size() ? now.substr(old.size()) : "";
  Lines lines;
  std::size_t start = 0;
  while (start < added.size()) {
    std::size_t end = added.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << key << ": a line without CR LF";
    if (end == std::string::npos) break;
    lines.push_back(added.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// "`" + letter + a number from `least` to `most`: the number, or -1.
int CommandAmount(const std::string& line, const std::string& prefix, int least, int most) {
  static const std::regex kNumber(R"(\d+)");
  if (line.rfind(prefix, 0) != 0) return -1;
  const std::string digits = line.substr(prefix.size());
  if (!std::regex_match(digits, kNumber)) return -1;
  const int amount = std::stoi(digits);
  return amount >= least && amount <= most ? amount : -1;
}

// The notes of the closing scene for the stocking's gold and the present.
void ExpectOwnGains(const Lines& mail, char present, int stocking) {
  SCOPED_TRACE(::testing::PrintToString(mail));
  ASSERT_GE(mail.size(), 2u);
  EXPECT_EQ(mail[0], "You have a little more gold....");
  const int gold = CommandAmount(mail[1], "`G", 1, 11000);
  const Lines rest(mail.begin() + 2, mail.end());
  auto expectNote = [&](const std::string& note, const std::string& command, int most) {
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0], note);
    EXPECT_NE(CommandAmount(rest[1], command, 1, most), -1) << rest[1];
    EXPECT_EQ(gold, stocking);
  };
  switch (present) {
    case '1':
    case '5':
    case '6':
      expectNote("You feel a little stronger....", "`M", 10);
      break;
    case '2':
      expectNote("You might have a little more charm....", "`}", 10);
      break;
    case '3': {
      ASSERT_EQ(rest.size(), 2u);
      EXPECT_EQ(rest[0], "Your hitpoints seem....");
      const int hitPoints = CommandAmount(rest[1], "`;", 1, 10);
      EXPECT_NE(hitPoints, -1) << rest[1];
      EXPECT_EQ(gold, stocking + 70 * hitPoints);
      break;
    }
    case '4':
      expectNote("Your armor seems a little heavier...", "`D", 10);
      break;
    case '7':
      ASSERT_GE(rest.size(), 2u);
      ASSERT_LE(rest.size(), 4u);
      EXPECT_EQ(rest[0], "You seem to have a little more skill....");
      for (std::size_t i = 1; i < rest.size(); ++i) EXPECT_EQ(rest[i], "`S");
      EXPECT_EQ(gold, stocking);
      break;
    case '8':
      EXPECT_TRUE(rest.empty());
      EXPECT_GT(gold, stocking);
      EXPECT_LE(gold, stocking + 10000);
      break;
  }
}

// One present mail from `giver` (the name as stored).
void ExpectPresentMail(const Lines& mail, const std::string& giver) {
  SCOPED_TRACE(::testing::PrintToString(mail));
  ASSERT_GE(mail.size(), 5u);
  EXPECT_EQ(mail[0], "`@Yuldens Greetings!");
  EXPECT_EQ(mail[1], kRule);
  EXPECT_EQ(mail.back(), " ");
  ASSERT_EQ(mail[2].rfind(giver + " `2has ", 0), 0u);
  static const std::regex kGift(
      R"(`2has (sent|given) you (\d+)`2 (gold pieces|charm|hitpoints|skill|skills) for the holiday\.)");
  std::smatch m;
  const std::string gift = mail[2].substr(giver.size() + 1);
  ASSERT_TRUE(std::regex_match(gift, m, kGift)) << gift;
  const int amount = std::stoi(m[2].str());
  const std::string kind = m[3].str();
  const Lines commands(mail.begin() + 3, mail.end() - 1);
  if (kind == "gold pieces") {
    EXPECT_EQ(m[1].str(), "sent");
    EXPECT_LE(amount, 1000);
    EXPECT_EQ(commands, Lines{"`G" + std::to_string(amount)});
  } else if (kind == "charm") {
    EXPECT_EQ(m[1].str(), "given");
    EXPECT_LE(amount, 3);
    EXPECT_EQ(commands, Lines{"`}" + std::to_string(amount)});
  } else if (kind == "hitpoints") {
    EXPECT_EQ(m[1].str(), "sent");
    EXPECT_LE(amount, 10);
    EXPECT_EQ(commands, (Lines{"`2and a little gold for the healer...  don't forget the tip!",
                               "`;" + std::to_string(amount), "`G" + std::to_string(70 * amount)}));
  } else {
    EXPECT_EQ(m[1].str(), "given");
    EXPECT_EQ(kind == "skill", amount == 1);
    EXPECT_LE(amount, 3);
    EXPECT_EQ(commands, Lines(static_cast<std::size_t>(amount), "`S"));
  }
  EXPECT_GE(amount, 1);
}

// The exchange entry, and the praise of the closing scene when it came.
void ExpectNews(const Lines& news, const std::string& player, const std::string& friendName) {
  SCOPED_TRACE(::testing::PrintToString(news));
  const std::set<std::string> exchanges = {
      "  " + player + " `0R`2ecieved `0A L`2ovely `0G`2ift `0F`2rom " + friendName,
      "  " + friendName + " `0G`2ave " + player + " `0A `0G`2ift",
      "  " + friendName + " `0a`2nd " + player + " `0E`2xchanged `0G`2ifts `0T`2oday",
  };
  ASSERT_TRUE(news.size() == 2 || news.size() == 4);
  EXPECT_TRUE(exchanges.contains(news[0])) << news[0];
  EXPECT_EQ(news[1], kSeparator);
  if (news.size() == 4) {
    EXPECT_EQ(news[2], "  " + player + " `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!");
    EXPECT_EQ(news[3], kSeparator);
  }
}

// The shown name at (row, col) in its own colours; letters without a code
// of their own in `inForce`.
void ExpectName(const VtermScreen& screen, int row, int col, const Player& player, int inForce) {
  EXPECT_EQ(screen.Text(row, col, static_cast<int>(player.shown.size())), player.shown);
  for (std::size_t i = 0; i < player.colours.size(); ++i) {
    const int want = player.colours[i] == 0 ? inForce : player.colours[i];
    EXPECT_EQ(screen.Cell(row, col + static_cast<int>(i)).fg, want)
        << player.shown << " letter " << i;
  }
}

int PlayerShownAs(const std::string& shown) {
  for (std::size_t i = 0; i < kPlayers.size(); ++i)
    if (kPlayers[i].shown == shown) return static_cast<int>(i);
  return -1;
}

DropFile DropFor(int player) {
  DropFile drop;
  drop.playerNumber = player;
  drop.playerName = kPlayers[static_cast<std::size_t>(player)].name;
  drop.firstName = "Caller";
  drop.lastName = std::to_string(player);
  return drop;
}

// Player k's day: a LORD directory as the players before k left it (their
// day stamps of today, news of their own, a mail file spelled the DOS way),
// k's first visit, and k's second visit, refused. Each player is a test of
// its own, so the ten run side by side.
class MorningE2e : public ::testing::TestWithParam<int> {};

TEST_P(MorningE2e, FirstVisitSendsAPresentAndTheSecondVisitIsRefused) {
  const int k = GetParam();
  const Player& me = kPlayers[static_cast<std::size_t>(k)];
  LordDir dir;
  std::vector<std::string> names;
  for (const Player& p : kPlayers) names.push_back(p.name);
  dir.WritePlayers(names);
  // A DOS-spelled mail file that player 4's gains and presents must find.
  dir.WriteFile("MAIL4.DAT", "old mail\r\n");
  const std::int32_t today = TodayDayNumber();
  for (int earlier = 0; earlier < k; ++earlier) dir.WriteDayStamp(earlier, today);
  // The news as the visits before left it, in either spelling.
  if (k > 0) dir.WriteFile(k % 2 ? "LogNow.TXT" : "LOGNOW.TXT", "  earlier news\r\n");

  {
    SCOPED_TRACE("first visit of player " + std::to_string(k));
    const RunOptions options = CallsIn(dir, k, DropFor(k));
    const auto before = Snapshot(dir);

    ProgramRun run(dir, options);
    FirstVisitCaller caller(run);
    const VtermScreen& screen = run.CallerScreen();

    ASSERT_TRUE(caller.ToWakeUpMenu()) << run.Describe();
    // The prompt's blank after the name: the whole row is there.
    const int promptCol = 11 + static_cast<int>(me.shown.size()) + 1;
    ASSERT_TRUE(run.ReadUntil([promptCol](const VtermScreen& s) {
      return s.Cursor().row == 22 && s.Cursor().col == promptCol;
    })) << run.Describe();
    EXPECT_EQ(screen.Row(4), "You awake with a start...");
    EXPECT_EQ(screen.Row(18), "    (E)xamine your stocking");
    EXPECT_EQ(screen.Cell(18, 6).fg, 10);
    ExpectName(screen, 22, 11, me, 2);
    if (k < 2) {
      // Keys the menu does not take, then sleep (twice for the second player).
      caller.Press("x1\r `");
      ASSERT_TRUE(caller.FallAsleep()) << run.Describe();
      if (k == 1) {
        ASSERT_TRUE(caller.FallAsleep()) << run.Describe();
      }
    }

    const std::optional<int> stocking = caller.ExamineStocking();
    ASSERT_TRUE(stocking.has_value()) << run.Describe();
    EXPECT_GE(*stocking, 1);
    EXPECT_LE(*stocking, 1000);
    EXPECT_EQ(screen.Cell(6, 26).fg, 14);

    const char present = static_cast<char>('1' + k % 8);
    ASSERT_TRUE(caller.OpenPresent(present)) << run.Describe();
    EXPECT_EQ(screen.Row(4), std::string("A very small child puts the ") +
                                 kColourWords[present - '1'] + " package in front of you...");
    std::smatch card;
    const std::string cardRow = screen.Row(11);
    ASSERT_TRUE(std::regex_match(cardRow, card, std::regex(R"re(    "from (.+)")re"))) << cardRow;
    const int friendNumber = PlayerShownAs(card[1].str());
    ASSERT_NE(friendNumber, -1) << cardRow;
    EXPECT_NE(friendNumber, k);
    EXPECT_NE(friendNumber, 10) << "a deleted account";
    const Player& friendOf = kPlayers[static_cast<std::size_t>(friendNumber)];
    ExpectName(screen, 11, 11, friendOf, 10);
    EXPECT_EQ(screen.Row(20), "");
    EXPECT_EQ(screen.Row(21), "You smile, remembering the gift you sent " + friendOf.shown + "...");
    ExpectName(screen, 21, 42, friendOf, 2);
    EXPECT_EQ(screen.Text(23, 1, 6), "<MORE>");

    ASSERT_TRUE(caller.ToClosingMore()) << run.Describe();
    ASSERT_TRUE(caller.ToFarewell()) << run.Describe();
    EXPECT_EQ(run.Wait(), 0) << run.Describe();

    const auto after = Snapshot(dir);
    const std::string own = MailKey(k), friendMail = MailKey(friendNumber);
    std::set<std::string> keys = Keys(before);
    keys.insert({own, friendMail, "LOGNOW.TXT", "YULDEN.DTE", "YULDEN"});  // and the program
    EXPECT_EQ(Keys(after), keys) << "no lock, no log, no file of another spelling";
    ExpectOwnGains(Appended(before, after, own), present, *stocking);
    const Lines sent = Appended(before, after, friendMail);
    ExpectPresentMail(sent, me.name);
    ExpectNews(Appended(before, after, "LOGNOW.TXT"), me.name, friendOf.name);
    for (const auto& [key, bytes] : after) {
      if (key != own && key != friendMail && key != "LOGNOW.TXT" && key.rfind("YULDEN", 0) != 0) {
        EXPECT_EQ(bytes, before.at(key)) << key;
      }
    }
    EXPECT_EQ(after.at("MAIL4.DAT").rfind("old mail\r\n", 0), 0u);
    if (k > 0) {
      EXPECT_EQ(after.at("LOGNOW.TXT").rfind("  earlier news\r\n", 0), 0u);
    }
  }
  // Only k's stamp changed: the stamps of the players before k are still today's.
  for (int j = 0; j < kVisitors; ++j) {
    if (j <= k) {
      EXPECT_EQ(dir.ReadDayStamp(j), today) << j;
    } else {
      EXPECT_NE(dir.ReadDayStamp(j), today) << j;
    }
  }

  // The second visit is refused and pays nothing out; the news may get the
  // closing scene's praise.
  {
    SCOPED_TRACE("second visit of player " + std::to_string(k));
    const auto before = Snapshot(dir);
    RunOptions options;
    options.args = {std::to_string(k)};
    ProgramRun run(dir, options);
    FirstVisitCaller caller(run);
    ASSERT_TRUE(caller.Await("Of course in this realm, 't comes but once a day...."))
        << run.Describe();
    ASSERT_TRUE(caller.Await("Press a key, ")) << run.Describe();
    run.SendKeys("x");
    ASSERT_TRUE(caller.Await("<MORE>")) << run.Describe();
    ASSERT_TRUE(caller.ToFarewell()) << run.Describe();
    EXPECT_EQ(run.Wait(), 0) << run.Describe();
    EXPECT_EQ(run.CallerText().find("You awake"), std::string::npos);

    const auto after = Snapshot(dir);
    EXPECT_EQ(Keys(after), Keys(before));
    const Lines praise = Appended(before, after, "LOGNOW.TXT");
    if (!praise.empty()) {
      EXPECT_EQ(praise,
                (Lines{"  " + me.name + " `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!",
                       kSeparator}));
    }
    for (const auto& [key, bytes] : after) {
      if (key != "LOGNOW.TXT" && key != "YULDEN") {
        EXPECT_EQ(bytes, before.at(key)) << key;
      }
    }
  }
  EXPECT_EQ(dir.ReadDayStamp(k), today);
}

INSTANTIATE_TEST_SUITE_P(TenPlayers, MorningE2e, ::testing::Range(0, kVisitors),
                         [](const ::testing::TestParamInfo<int>& named) {
                           return "Player" + std::to_string(named.param);
                         });

}  // namespace
}  // namespace yulden::e2e
