/*
 * Draws the banner and the greeting, then asks the player by name for a key.
 */
#include "event/refusal_screen.h"

#include "door/door.h"
#include "event/banner.h"
#include "event/color_codes.h"
#include "event/run_context.h"
#include "event/scene.h"

namespace yulden {

void RefusalScreen(RunContext& run) {
  Door& door = run.door;
  DrawBanner(run);
  PrintAt(door, 5, 0, 2, "'Tis the yulden....   comes but once a year....");
  PrintAt(door, 7, 1, 2, "Of course in this realm, 't comes but once a day....");
  PrintAt(door, 10, 1, 2, "Press a key, ");
  PrintColorCoded(door, run.drop.playerName);
  // The codes in the name can leave another colour set, so green is chosen again.
  door.SetColor(2, 0);
  door.PromptKey(" ", "", "");
}

}  // namespace yulden
