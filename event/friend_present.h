#pragma once

#include <string>

#include "base/text.h"

namespace yulden {

struct RunContext;

// What the friend receives, each kind as likely; the number is the draw of
// one to four that picks it.
enum class FriendGift { kGold = 1, kCharm = 2, kHitPoints = 3, kSkill = 4 };

// The largest amount of a gift kind (drawn from 1).
int MostOf(FriendGift gift);

// The present mail for the friend: the title, the rule, the gift line naming
// the giver (with the name's colour codes, less any mail command code at its
// start) and the amount with one leading blank, the healer line of a hitpoints gift, the mail
// commands, a line of one blank.
Lines FriendPresentMail(const std::string& playerName, FriendGift gift, int amount);

// The exchange line of choice 1 to 3 and the separator line.
Lines ExchangeNewsEntry(int choice, const std::string& playerName, const std::string& friendName);

// For a real friend: row 20 cleared, the line on row 21 that remembers the
// present, and the present mail, drawn now, put in the visit's post for the
// friend's mail file. Writes no file: the pay-out does, with the day stamp.
// Does nothing for a made-up friend.
void PostFriendPresent(RunContext& run);

// Draws one of the exchange lines and puts it, with the separator, in the
// visit's post for the daily news (written by the pay-out).
void PostExchangeNews(RunContext& run);

}  // namespace yulden
