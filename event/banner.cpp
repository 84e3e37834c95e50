/*
 * Opens a story screen: clears it, then draws the local status row, the title and the rule. Text
 * printed through Door reaches both caller and local screen, while the status row goes through
 * door.Direct() to the local screen alone. A scene must print its own text after DrawBanner, which
 * wipes what was there.
 */
#include "event/banner.h"

#include <string>

#include "base/text.h"
#include "door/direct_screen.h"
#include "door/door.h"
#include "event/run_context.h"
#include "hostfiles/drop_file.h"

namespace yulden {

namespace {
constexpr int kStatusRow = 25;
constexpr int kStatusTextColumn = 2;
constexpr int kStatusTitleColumn = 65;
constexpr int kScreenWidth = 80;
}  // namespace

std::string StatusText(const DropInfo& drop, const std::string& plainName) {
  // PrintedNumber brings the blank before a number that isn't negative: 0 gives "at 0", -1 gives
  // "at-1".
  return WithoutControls(drop.firstName + " " + drop.lastName + " (" + plainName + ") on port " +
                         drop.commPort + " at" + PrintedNumber(drop.baudRate));
}

void DrawStatusLine(DirectScreen& screen, const DropInfo& drop, const std::string& plainName) {
  std::string text = StatusText(drop, plainName);
  // Past column 80 the last row would wrap and scroll the whole screen.
  const std::size_t room = kScreenWidth - kStatusTextColumn + 1;
  if (text.size() > room) text.resize(room);
  screen.SetColor(11, 13);
  screen.WriteAt(kStatusRow, 1, std::string(kScreenWidth, ' '));
  screen.WriteAt(kStatusRow, kStatusTextColumn, text);
  // Drawn after the text, so a long one loses columns 65 to 76 to the title.
  screen.SetColor(10, 13);
  screen.WriteAt(kStatusRow, kStatusTitleColumn, "YULDENS 2001");
}

void DrawBanner(RunContext& run) {
  Door& door = run.door;
  door.SetColor(2, 0);
  door.ClearScreen();
  DrawStatusLine(door.Direct(), run.drop, run.plainName);

  door.MoveCursor(1, 32);
  door.SetColor(15, 0);
  door.PrintText("'Tis THE YULDEN");

  // Column 0 is column 1 to the cursor placement.
  door.MoveCursor(2, 0);
  // 20 rounds of 4 characters fill the 80 columns exactly.
  for (int i = 0; i < 20; ++i) {
    door.SetColor(12, 0);
    door.PrintText("-");
    door.SetColor(10, 0);
    door.PrintText("=");
    door.SetColor(14, 0);
    door.PrintText("-");
    door.SetColor(9, 0);
    door.PrintText("=");
  }

  door.MoveCursor(4, 0);
  door.SetColor(2, 0);
}

}  // namespace yulden
