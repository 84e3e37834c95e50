/*
 * Checks the mail and news texts exactly, colour codes included, first through the two text
 * builders with fixed arguments, then through the Post functions on a fake visit. The fake run
 * supplies scripted draws and records the bounds asked for, so a test pins both the result and the
 * order of the draws. Printed output is replayed into a terminal screen and read back by row,
 * column and colour.
 */
#include "event/friend_present.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "door/door.h"
#include "tests/support/fake_run.h"
#include "tests/support/lord_dir.h"
#include "tests/support/vterm_screen.h"

namespace yulden {
namespace {

using e2e::LordDir;
using e2e::VtermScreen;

const std::string kRule =
    "`$-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2";
const std::string kSeparator = "`.                                `2-`0=`2-`0=`2-`0=`2-";

TEST(FriendPresentMail, EachGiftKindWritesItsLineAndItsCommands) {
  struct Case {
    FriendGift gift;
    int amount;
    Lines mail;
  };
  // The amounts sit where the text changes: 1 skill against 3 skills, and healer's gold of 70
  // against 700. Gold keeps its plural even for 1.
  const Case cases[] = {
      {FriendGift::kGold,
       1000,
       {"`@Yuldens Greetings!", kRule, "`@B`0ob `2has sent you 1000`2 gold pieces for the holiday.",
        "`G1000", " "}},
      {FriendGift::kGold,
       1,
       {"`@Yuldens Greetings!", kRule, "`@B`0ob `2has sent you 1`2 gold pieces for the holiday.",
        "`G1", " "}},
      {FriendGift::kCharm,
       3,
       {"`@Yuldens Greetings!", kRule, "`@B`0ob `2has given you 3`2 charm for the holiday.", "`}3",
        " "}},
      {FriendGift::kHitPoints,
       10,
       {"`@Yuldens Greetings!", kRule, "`@B`0ob `2has sent you 10`2 hitpoints for the holiday.",
        "`2and a little gold for the healer...  don't forget the tip!", "`;10", "`G700", " "}},
      {FriendGift::kHitPoints,
       1,
       {"`@Yuldens Greetings!", kRule, "`@B`0ob `2has sent you 1`2 hitpoints for the holiday.",
        "`2and a little gold for the healer...  don't forget the tip!", "`;1", "`G70", " "}},
      {FriendGift::kSkill,
       1,
       {"`@Yuldens Greetings!", kRule, "`@B`0ob `2has given you 1`2 skill for the holiday.", "`S",
        " "}},
      {FriendGift::kSkill,
       3,
       {"`@Yuldens Greetings!", kRule, "`@B`0ob `2has given you 3`2 skills for the holiday.", "`S",
        "`S", "`S", " "}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FriendPresentMail("`@B`0ob", c.gift, c.amount), c.mail)
        << static_cast<int>(c.gift) << " " << c.amount;
  }
}

TEST(FriendPresentMail, TheRuleIs75AlternatingCharactersFromDashToDash) {
  const std::string rule = FriendPresentMail("Bob", FriendGift::kGold, 5)[1];
  // A colour code of two bytes stands on either side of the 75 characters, 79 bytes in all. ASSERT
  // stops the test here because the substr and the indexing below rely on that length.
  ASSERT_EQ(rule.size(), 2u + 75 + 2);
  EXPECT_EQ(rule.substr(0, 2), "`$");
  EXPECT_EQ(rule.substr(77), "`2");
  for (std::size_t i = 0; i < 75; ++i) EXPECT_EQ(rule[2 + i], i % 2 == 0 ? '-' : '=') << i;
}

TEST(ExchangeNewsEntry, ThreeLinesNamingBothThenTheSeparator) {
  const std::string player = "`@B`0ob";
  const std::string friendName = "`#Ann";
  EXPECT_EQ(ExchangeNewsEntry(1, player, friendName),
            (Lines{"  `@B`0ob `0R`2ecieved `0A L`2ovely `0G`2ift `0F`2rom `#Ann", kSeparator}));
  EXPECT_EQ(ExchangeNewsEntry(2, player, friendName),
            (Lines{"  `#Ann `0G`2ave `@B`0ob `0A `0G`2ift", kSeparator}));
  EXPECT_EQ(ExchangeNewsEntry(3, player, friendName),
            (Lines{"  `#Ann `0a`2nd `@B`0ob `0E`2xchanged `0G`2ifts `0T`2oday", kSeparator}));
}

// Bob (player 3, in colours) sends a present to Ann (player 7).
struct Sending : FakeRun {
  // The draws are handed out in order: {3, 10} makes a hitpoints gift of 10.
  explicit Sending(std::vector<int> draws) : FakeRun(Caller::kRemoteAnsi, std::move(draws)) {
    run.programDir = dir.Dir();
    run.drop.playerNumber = 3;
    run.drop.playerName = "`@B`0ob";
    run.plainName = "Bob";
    run.friendOf = {"`#A`9nn", 7};
  }
  // The caller's screen with everything printed so far (a pause sends
  // whatever output is still gathered).
  const VtermScreen& Screen() {
    door.TickPause(1);
    // Only the bytes past fed go to the screen; feeding the earlier ones again would replay old
    // text and cursor moves over it.
    screen.Feed(std::string_view(line.sent).substr(fed));
    fed = line.sent.size();
    return screen;
  }

  LordDir dir;
  VtermScreen screen;
  std::size_t fed = 0;
};

// The lines of the visit's post as a file holds them.
std::string AsFile(const Lines& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

TEST(PostFriendPresent, ClearsRow20RemembersTheFriendOnRow21AndPostsThePresent) {
  Sending s({3, 10});
  // Text is left on row 20 first, as an opened present leaves it, so that an empty row afterwards
  // proves the clearing.
  s.door.MoveCursor(20, 1);
  s.door.PrintText("You use it, and your armor is much more efficient....");
  PostFriendPresent(s.run);

  const VtermScreen& screen = s.Screen();
  EXPECT_EQ(screen.Row(20), "");
  EXPECT_EQ(screen.Row(21), "You smile, remembering the gift you sent Ann...");
  // The sentence before the name is 41 characters long, so the name begins in column 42.
  EXPECT_EQ(screen.Cell(21, 42).fg, 13);  // A
  EXPECT_EQ(screen.Cell(21, 43).fg, 9);   // nn
  EXPECT_EQ(screen.Cell(21, 44).fg, 9);
  // The dots go back to colour 2 instead of running on in the name's last colour, 9.
  for (int col = 45; col <= 47; ++col) EXPECT_EQ(screen.Cell(21, col).fg, 2) << col;
  // The bounds in the order asked: 4 for the kind, then 10 because kind 3 is hitpoints.
  EXPECT_EQ(s.random.asked, (std::vector<int>{4, 10}));

  EXPECT_EQ(AsFile(s.run.post.friendPresent),
            "`@Yuldens Greetings!\r\n" + kRule +
                "\r\n"
                "`@B`0ob `2has sent you 10`2 hitpoints for the holiday.\r\n"
                "`2and a little gold for the healer...  don't forget the tip!\r\n"
                "`;10\r\n`G700\r\n \r\n");
  // Written only with the day stamp, at the end of the visit.
  EXPECT_TRUE(s.dir.FileNames().empty());
}

TEST(PostFriendPresent, EachGiftKindDrawsItsAmountInItsOwnRange) {
  struct Case {
    int kind;
    int most;
    std::string mailEnd;
  };
  const Case cases[] = {
      {1, 1000, "`@B`0ob `2has sent you 1`2 gold pieces for the holiday.\r\n`G1\r\n \r\n"},
      {2, 3, "`@B`0ob `2has given you 1`2 charm for the holiday.\r\n`}1\r\n \r\n"},
      {3, 10,
       "`@B`0ob `2has sent you 1`2 hitpoints for the holiday.\r\n"
       "`2and a little gold for the healer...  don't forget the tip!\r\n"
       "`;1\r\n`G70\r\n \r\n"},
      {4, 3, "`@B`0ob `2has given you 1`2 skill for the holiday.\r\n`S\r\n \r\n"},
  };
  for (const Case& c : cases) {
    // An amount of 1 lies in the range of each kind, so one script serves all four; the recorded
    // bound shows that the range follows the kind.
    Sending s({c.kind, 1});
    PostFriendPresent(s.run);
    EXPECT_EQ(s.random.asked, (std::vector<int>{4, c.most})) << c.kind;
    EXPECT_EQ(AsFile(s.run.post.friendPresent),
              "`@Yuldens Greetings!\r\n" + kRule + "\r\n" + c.mailEnd)
        << c.kind;
  }
}

TEST(FriendPresentMail, AGiversNameNeverMakesTheGiftLineACommand) {
  // Only the two characters of the code go: the digits behind it stay as plain text.
  EXPECT_EQ(FriendPresentMail("`G30000", FriendGift::kCharm, 2)[2],
            "30000 `2has given you 2`2 charm for the holiday.");
  // Command codes in a row are all dropped, and the stripping stops at the colour code `@.
  EXPECT_EQ(FriendPresentMail("`D`M`@Bob", FriendGift::kGold, 5)[2],
            "`@Bob `2has sent you 5`2 gold pieces for the holiday.");
}

TEST(PostFriendPresent, DoesNothingForAMadeUpFriend) {
  // No draws are scripted, since the function must return before it asks for one.
  Sending s({});
  s.run.friendOf = {"Ruth", kMadeUpFriend};
  s.door.MoveCursor(20, 1);
  s.door.PrintText("You use it, and your armor is much more efficient....");
  PostFriendPresent(s.run);
  // Row 20 keeps its text: with no line about a sent present, the opened one stays readable.
  EXPECT_EQ(s.Screen().Row(20), "You use it, and your armor is much more efficient....");
  EXPECT_EQ(s.Screen().Row(21), "");
  EXPECT_TRUE(s.random.asked.empty());
  EXPECT_TRUE(s.run.post.friendPresent.empty());
}

TEST(PostExchangeNews, PostsTheChosenLineAndTheSeparator) {
  const char* lines[] = {
      "  `@B`0ob `0R`2ecieved `0A L`2ovely `0G`2ift `0F`2rom Ruth",
      "  Ruth `0G`2ave `@B`0ob `0A `0G`2ift",
      "  Ruth `0a`2nd `@B`0ob `0E`2xchanged `0G`2ifts `0T`2oday",
  };
  for (int choice = 1; choice <= 3; ++choice) {
    Sending s({choice});
    // A made-up friend will do here, because the news needs only a name, while the mail needs a
    // player number.
    s.run.friendOf = {"Ruth", kMadeUpFriend};
    PostExchangeNews(s.run);
    EXPECT_EQ(s.random.asked, (std::vector<int>{3}));
    EXPECT_EQ(s.run.post.exchangeNews, (Lines{lines[choice - 1], kSeparator})) << choice;
    EXPECT_TRUE(s.dir.FileNames().empty()) << choice;
  }
}

}  // namespace
}  // namespace yulden
