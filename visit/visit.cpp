#include "visit/visit.h"

#include "door/door.h"
#include "event/banner.h"
#include "event/closing_scene.h"
#include "event/color_codes.h"
#include "event/evening_story.h"
#include "event/morning_scene.h"
#include "event/refusal_screen.h"
#include "event/tree_scene.h"
#include "hostfiles/day_stamps.h"
#include "visit/friend_choice.h"
#include "base/text.h"

namespace yulden {

namespace {

// A local caller's port is never used, and the serial driver opens a device
// path as it is; any other commPort must be a number (a fault names it).
int PortNumber(const DropInfo& drop, bool useFossil) {
  if (drop.baudRate == 0) return 0;
  if (!useFossil && TrimText(drop.commPort).starts_with('/')) return 0;
  return CommPortNumber(drop.commPort);
}

// The caller's line as the drop file describes it.
void SettleLine(DoorState& state, const DropInfo& drop) {
  state.ansiEnabled = drop.graphicsMode > 1;
  state.line.portNumber = PortNumber(drop, TrimText(drop.commMethod) != "INTERNAL");
  state.line.commPort = drop.commPort;
  state.line.irqLine = 0;
  state.line.lineSpeed = drop.baudRate;
  state.line.dataBits = 8;
  state.line.parity = 0;
  state.line.flowControl = 3;  // hardware handshake and XON/XOFF
  state.line.useFossil = TrimText(drop.commMethod) != "INTERNAL";
}

}  // namespace

void Visit(RunContext& run, const std::string& dropFileName) {
  Door& door = run.door;

  run.drop = ReadDropFile(dropFileName);
  run.plainName.clear();
  StripColorCodes(run.drop.playerName, run.plainName);
  door.SetTimeLimit(TimeLimitSeconds(run.drop));
  run.friendOf = ChooseFriendFromFile(door, run.programDir, run.drop, run.random);

  SettleLine(door.State(), run.drop);
  DrawStatusLine(door.Direct(), run.drop, run.plainName);
  door.OpenDoor();
  door.Direct().HideCursor();

  const DayNumber stamp = ReadDayStamp(door, run.programDir, run.drop.playerNumber);
  const DayNumber today = TodayDayNumber(door.GetClock());
  if (stamp == today) {
    RefusalScreen(run);
  } else {
    EveningStory(run);
    MorningScene(run);
    TreeScene(run);
  }
  ClosingScene(run);
}

}  // namespace yulden
