/*
 * Shows the last screens of a visit and then shuts the door. Farewell returns without waiting
 * after its second screen, so the escort line stays up while FarewellPause runs the work it is
 * given.
 */
#include "event/closing_scene.h"

#include "door/door.h"
#include "event/banner.h"
#include "event/run_context.h"
#include "event/scene.h"

namespace yulden {

void Farewell(RunContext& run) {
  Door& door = run.door;

  DrawBanner(run);
  PrintAt(door, 7, 10, 2, "Dedicated to the many children in New York, Washington,");
  PrintAt(door, 9, 10, 2, "and elsewhere throughout the world who have lost so very,");
  PrintAt(door, 11, 10, 2, "very much in these troubled times...");
  MoreAt(door, 22, 1);

  DrawBanner(run);
  PrintAt(door, 5, 1, 2, "Escorting you back to Other Places on " + run.bbsName);
}

void FarewellPause(RunContext& run, const std::function<void()>& work) {
  run.door.TickPauseAround(36, work);
}

void LeaveDoor(RunContext& run) {
  Door& door = run.door;
  door.ClearScreen();
  door.MoveCursor(1, 1);
  door.Direct().ShowCursor();
  door.SetColor(7, 0);
  // Has to come last: LeaveDoor is declared noreturn, so control must not come back from here.
  door.CloseDoor();
}

}  // namespace yulden
