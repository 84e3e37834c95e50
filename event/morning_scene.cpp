/*
 * Plays the holiday morning as a chain of screens: waking and its menu, the stocking, the choice
 * of a present and its opening. Gains are only counted up in run.gains, and the friend's mail and
 * the news only left in run.post, for later steps of the visit. The random draws have a fixed
 * order that scripted tests depend on: stocking gold, present amount, then for a real friend the
 * gift kind and amount, and last the news line.
 */
#include "event/morning_scene.h"

#include <cstdint>
#include <string>

#include "base/random.h"
#include "base/text.h"
#include "door/door.h"
#include "event/banner.h"
#include "event/color_codes.h"
#include "event/friend_present.h"
#include "event/pictures.h"
#include "event/run_context.h"
#include "event/scene.h"

namespace yulden {

namespace {

// The short pause between the lines of a screen.
void Pause(Door& door) { door.TickPause(2); }

// The sum is made as int and cut back to 16 bits, so it must stay within 32767. The most gold in
// one morning is 1000 from the stocking and 10000 from a present, 11000.
void Add(std::int16_t& counter, int amount) {
  counter = static_cast<std::int16_t>(counter + amount);
}

void Waking(RunContext& run) {
  Door& door = run.door;
  DrawBanner(run);
  TellAt(door, 4, 1, "You awake with a start...");
  TellAt(door, 6, 1, "wondering why...  for the realm is still in darkness...");
  TellAt(door, 8, 1, "And then you remember...");
  TellAt(door, 10, 1, "tiny little hands poke and push and pull at you...");
  TellAt(door, 12, 1, "and finally jockey you nearer the tree...");
  PrintAt(door, 14, 1, "Where behold!  The ");
  PrintIn(door, 12, "jolly fat warrior ");
  PrintIn(door, 2, "has indeed visited,");
  // This line is put together from pieces, so it needs its own pause. The next one has none, and
  // the menu appears together with it.
  Pause(door);
  PrintAt(door, 15, 1, "and the stockings are filled to the brim...");
}

// The menu's answer, in upper case: 'E' or 'F'.
char WakeUpMenu(RunContext& run) {
  Door& door = run.door;
  PrintAt(door, 18, 1, 2, "    (");
  PrintIn(door, 10, "E");
  PrintIn(door, 2, ")xamine your stocking");
  PrintAt(door, 19, 1, "    (");
  PrintIn(door, 10, "F");
  PrintIn(door, 2, ")all asleep");
  PrintAt(door, 22, 1, "Your wish ");
  PrintColorCoded(door, run.drop.playerName);
  // The name's codes leave their last colour set; the prompt goes back to 2.
  door.SetColor(2, 0);
  const std::string key = door.PromptKey(" ", "", "EeFf");
  return key == "f" || key == "F" ? 'F' : 'E';
}

void FallAsleep(Door& door) {
  // Row 22 holds the ten characters of "Your wish " and the name, so 34 blanks cover a name of up
  // to 24.
  PrintAt(door, 18, 1, Repeat(" ", 39));
  PrintAt(door, 19, 1, Repeat(" ", 34));
  PrintAt(door, 22, 1, Repeat(" ", 34));
  TellAt(door, 17, 1, "Your eyes begin to close....");
  TellAt(door, 19, 1, "And the tiny hands again begin their poking and pushing....");
  TellAt(door, 21, 1, "I guess this is one day you don't get to sleep in!");
  MorePromptAt(door, 23, 1);
  // The widths 28, 59, 50 and 6 match the texts above. The waking lines stay, because the loop
  // redraws the menu and not the whole screen.
  PrintAt(door, 17, 1, Repeat(" ", 28));
  PrintAt(door, 19, 1, Repeat(" ", 59));
  PrintAt(door, 21, 1, Repeat(" ", 50));
  PrintAt(door, 23, 1, Repeat(" ", 6));
}

void Stocking(RunContext& run) {
  Door& door = run.door;
  DrawBanner(run);
  PrintAt(door, 4, 1, "You put your hand into your stocking....");
  PrintAt(door, 6, 1, "And pull it out with....");
  const int gold = run.random.Draw(1000);
  Pause(door);
  PrintIn(door, 14, PrintedNumber(gold));
  PrintIn(door, 2, " gold pieces!");
  Add(run.gains.gold, gold);
  Pause(door);
  TellAt(door, 8, 1, "Now this is turning out to be quite a yulden.");
  PrintAt(door, 10, 1, "It is");
  PrintIn(door, 12, " indeed ");
  PrintIn(door, 2, "the ");
  PrintIn(door, 12, "thought ");
  PrintIn(door, 2, "that counts!");
  PrintAt(door, 12, 1, "You vow to share a little with the less fortunate tiny ones...");
  MorePromptAt(door, 15, 1);
}

const Present& ChoosePresent(RunContext& run) {
  Door& door = run.door;
  DrawBanner(run);
  TellAt(door, 4, 1, "You watch as the little ones dump their stockings...");
  TellAt(door, 6, 1, "their eyes as big as saucers...");
  TellAt(door, 8, 1, "They begin to explore under the tree...");
  PrintAt(door, 10, 1, "and excitedly tell you some are for ");
  PrintColorCoded(door, run.drop.playerName);
  Pause(door);
  door.SetColor(2, 0);
  PrintAt(door, 12, 1, "You decide to open one.... but which is it to be?");
  for (const Present& present : kPresents) {
    door.MoveCursor(present.row, present.col);
    PrintIn(door, 2, "(");
    PrintIn(door, 10, std::string(1, present.key));
    PrintIn(door, 2, present.label);
  }
  const std::string key = door.PromptKey(" ", "", "12345678");
  // PromptKey is given 1 to 8 as its keys, so key 3 becomes index 2; the table must stay in key
  // order.
  return kPresents[static_cast<std::size_t>(key[0] - '1')];
}

// What the present holds, shown from row 18 on (its amount n never shown),
// and counted in the visit's gains.
void OpenPresent(RunContext& run, const Present& present) {
  Door& door = run.door;
  VisitGains& gains = run.gains;
  DrawBanner(run);
  PrintAt(door, 4, 1,
          "A very small child puts the " + std::string(present.colourWord) +
              " package in front of you...");
  Pause(door);
  TellAt(door, 6, 1, "and starts ripping at the wrapping...");
  TellAt(door, 8, 1, "meanwhile, you read the card...");
  // The card names the friend, a made-up one too.
  PrintAt(door, 11, 5, "\"");
  PrintIn(door, 12, "from ");
  door.SetColor(10, 0);
  PrintColorCoded(door, run.friendOf.name);
  PrintIn(door, 2, "\"");
  Pause(door);
  TellAt(door, 14, 1, "You smile, thinking of just how many friends you have...");
  TellAt(door, 16, 1, "the little one has the package open, and shows you...");

  const int n = run.random.Draw(present.most);
  for (const GiftPiece& piece : present.gift.shows) {
    // Row 0 continues where the last piece ended, and a negative colour keeps the current one.
    if (piece.row > 0) door.MoveCursor(piece.row, 1);
    if (piece.fg >= 0) door.SetColor(piece.fg, 0);
    door.PrintText(piece.text);
  }
  if (present.gift.namesFriend) {
    PrintColorCoded(door, run.friendOf.name);
    door.SetColor(2, 0);
  }
  // One draw n feeds all gains of a present: for the third one, n = 10 adds 10 hitpoints and 70 *
  // 10 = 700 gold.
  for (const GiftGain& gain : present.gift.gains)
    if (gain.counter != nullptr) Add(gains.*gain.counter, gain.perPoint * n);
}

}  // namespace

void MorningScene(RunContext& run) {
  Waking(run);
  while (WakeUpMenu(run) == 'F') FallAsleep(run.door);
  Stocking(run);
  // The choice, as an argument, runs to its end before the opening screen begins.
  OpenPresent(run, ChoosePresent(run));

  if (run.friendOf.Real()) PostFriendPresent(run);
  PostExchangeNews(run);
  MorePromptAt(run.door, 23, 1);
}

}  // namespace yulden
