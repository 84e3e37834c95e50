/*
 * Composes the present mail for the caller's friend and the news line about the exchange, and
 * leaves both in run.post, from which PayOut later writes them. The two text builders take all
 * they need as arguments, while the two Post functions make the random draws and pass in the
 * names. Both Post functions read run.friendOf, which must be set before they run.
 */
#include "event/friend_present.h"

#include "base/random.h"
#include "base/text.h"
#include "door/door.h"
#include "event/color_codes.h"
#include "event/run_context.h"
#include "event/scene.h"
#include "hostfiles/news_mail.h"

namespace yulden {

int MostOf(FriendGift gift) {
  switch (gift) {
    case FriendGift::kGold:
      return 1000;
    case FriendGift::kCharm:
      return 3;
    case FriendGift::kHitPoints:
      return 10;
    case FriendGift::kSkill:
      return 3;
  }
  // Reached only by a value outside the enum; 1 still leaves Draw a usable range.
  return 1;
}

Lines FriendPresentMail(const std::string& playerName, FriendGift gift, int amount) {
  // A printed amount carries one leading blank; a command's has none.
  const std::string shown = PrintedNumber(amount);
  // The gift line begins with the giver's name: it must never read as a
  // command.
  const std::string giver = NameAtMailLineStart(playerName);
  // One dash and 37 pairs make 75 characters, so the rule begins and ends with a dash.
  Lines mail = {"`@Yuldens Greetings!", "`$-" + Repeat("=-", 37) + "`2"};
  switch (gift) {
    case FriendGift::kGold:
      mail.push_back(giver + " `2has sent you" + shown + "`2 gold pieces for the holiday.");
      mail.push_back(MailCommand('G', amount));
      break;
    case FriendGift::kCharm:
      mail.push_back(giver + " `2has given you" + shown + "`2 charm for the holiday.");
      mail.push_back(MailCommand('}', amount));
      break;
    case FriendGift::kHitPoints:
      mail.push_back(giver + " `2has sent you" + shown + "`2 hitpoints for the holiday.");
      mail.push_back("`2and a little gold for the healer...  don't forget the tip!");
      mail.push_back(MailCommand(';', amount));
      // The healer's gold is 70 a hitpoint: 10 hitpoints bring 700.
      mail.push_back(MailCommand('G', 70 * amount));
      break;
    case FriendGift::kSkill:
      mail.push_back(giver + " `2has given you" + shown +
                     (amount == 1 ? "`2 skill for the holiday." : "`2 skills for the holiday."));
      // S carries no number, so 3 skills take three commands; the 0 leaves the bare letter.
      for (int i = 0; i < amount; ++i) mail.push_back(MailCommand('S', 0));
      break;
  }
  mail.push_back(" ");
  return mail;
}

Lines ExchangeNewsEntry(int choice, const std::string& playerName, const std::string& friendName) {
  std::string line;
  switch (choice) {
    case 1:
      line = "  " + playerName + " `0R`2ecieved `0A L`2ovely `0G`2ift `0F`2rom " + friendName;
      break;
    case 2:
      line = "  " + friendName + " `0G`2ave " + playerName + " `0A `0G`2ift";
      break;
    // Choice 3, and any other value, so the entry always has a line.
    default:
      line = "  " + friendName + " `0a`2nd " + playerName + " `0E`2xchanged `0G`2ifts `0T`2oday";
      break;
  }
  return NewsEntry({line});
}

void PostFriendPresent(RunContext& run) {
  if (!run.friendOf.Real()) return;  // a made-up name: nobody to mail
  Door& door = run.door;

  // Row 20 may still hold the second line of the opened present.
  PrintAt(door, 20, 1, Repeat(" ", 79));
  PrintAt(door, 21, 1, "You smile, remembering the gift you sent ");
  PrintColorCoded(door, run.friendOf.name);
  PrintIn(door, 2, "...");

  // Draw(4) gives 1 to 4, the enum's own values, so the cast needs no offset. The kind comes first
  // because it sets the amount's range.
  const auto gift = static_cast<FriendGift>(run.random.Draw(4));
  const int amount = run.random.Draw(MostOf(gift));
  run.post.friendPresent = FriendPresentMail(run.drop.playerName, gift, amount);
}

void PostExchangeNews(RunContext& run) {
  const int choice = run.random.Draw(3);
  run.post.exchangeNews = ExchangeNewsEntry(choice, run.drop.playerName, run.friendOf.name);
}

}  // namespace yulden
