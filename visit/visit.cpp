#include "visit/visit.h"

#include "door/door.h"
#include "event/banner.h"
#include "event/closing_scene.h"
#include "event/color_codes.h"
#include "event/evening_story.h"
#include "event/morning_scene.h"
#include "event/payout.h"
#include "event/refusal_screen.h"
#include "event/tree_scene.h"
#include "hostfiles/day_stamps.h"
#include "hostfiles/payout_journal.h"
#include "visit/caller_line.h"
#include "visit/friend_choice.h"
#include "visit/visit_log.h"

namespace yulden {

void Visit(RunContext& run, const std::string& dropFileName) {
  Door& door = run.door;

  run.drop = ReadDropFile(dropFileName);
  // Before anything is shown: a line on the local terminal's own
  // descriptors takes that screen at once.
  door.ChooseLine(CallerLine(run.drop));
  run.plainName.clear();
  StripColorCodes(run.drop.playerName, run.plainName);
  // One line in the system log on every way out from here.
  VisitLog log(run);
  door.SetTimeLimit(TimeLimitSeconds(run.drop));
  // What runs that are gone left undone is finished before this visit's own
  // work.
  RecoverGoneRuns(run.files, run.programDir);
  run.friendOf = ChooseFriendFromFile(run.files, run.programDir, run.drop, run.random);

  door.SetCallerAnsi(run.drop.graphicsMode > 1);
  DrawStatusLine(door.Direct(), run.drop, run.plainName);
  door.OpenDoor();
  door.Direct().HideCursor();

  const DayNumber stamp = ReadDayStamp(run.files, run.programDir, run.drop.playerNumber);
  const DayNumber today = TodayDayNumber(door.GetClock());
  if (stamp == today) {
    log.Reached(VisitLog::Stage::kRepeat);
    RefusalScreen(run);
  } else {
    log.Reached(VisitLog::Stage::kFirst);
    EveningStory(run);
    MorningScene(run);
    TreeScene(run);
  }
  Farewell(run);
  // The day's writes while the caller reads the farewell, at the start of
  // its pause: once the farewell is shown, a hang-up is taken only after
  // them. A repeat visit goes through them too: it may be praised, and its
  // stamp is written again.
  FarewellPause(run, [&] {
    if (stamp != today) log.Reached(VisitLog::Stage::kPaying);
    PayOut(run);
    if (stamp != today) log.Reached(VisitLog::Stage::kPaid);
  });
  LeaveDoor(run);
}

}  // namespace yulden
