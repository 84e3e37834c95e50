#include "event/evening_story.h"

#include <string_view>

#include "door/door.h"
#include "event/banner.h"
#include "event/run_context.h"
#include "event/scene.h"

namespace yulden {

namespace {

constexpr int kGreen = 2;
constexpr int kPresentColumn = 59;

// One row of the present: a light red block and four red ones.
void PresentBlock(Door& door) {
  PrintIn(door, 12, "\xDB");
  PrintIn(door, 4, "\xDB\xDB\xDB\xDB");
}

// A row of screen 1 beside the present: the text padded up to the present's
// column, then the present's row. Rows without text hold the present alone.
struct PresentRow {
  int row;
  std::string_view text;
};
constexpr PresentRow kBesideThePresent[] = {
    {8, ""},
    {9, "Smiling warriors pass you by..."},
    {10, ""},
    {11, "Each greets you with friendly words..."},
    {12, ""},
    {13, "Your children scurry to keep up..."},
    {14, ""},
    {15, "unable to hold hands this evening..."},
    {15, "their little arms laden with packages..."},  // over the line before
};

void BusyDay(RunContext& run) {
  Door& door = run.door;
  DrawBanner(run);
  PrintAt(door, 5, 1, kGreen, "A busy day in the realm...");
  PrintAt(door, 7, 1, PadTo("Many enjoyable tasks to perform...", 60));
  PrintIn(door, 14, "\x06");  // the bow, at column 61
  for (const PresentRow& line : kBesideThePresent) {
    if (line.text.empty())
      door.MoveCursor(line.row, kPresentColumn);
    else
      PrintAt(door, line.row, 1, kGreen, PadTo(line.text, kPresentColumn - 1));
    PresentBlock(door);
  }
  PrintAt(door, 17, 1, kGreen, PadTo("But soon to home, to family, to unconditional love", 59));
  PrintAt(door, 19, 1, "A wonderful feeling overcomes you as you make your way...");
  MoreAt(door, 22, 1);
}

// Two more rows of the tree of screen 2, centred on column 67, the second
// two needles wider; then back to the story's green.
void GrowTree(Door& door, int row, int needles) {
  door.SetColor(10, 0);
  for (int r = row; r <= row + 1; ++r, needles += 2)
    PrintAt(door, r, 67 - needles / 2, Repeat("\x92", needles));
  door.SetColor(kGreen, 0);
}

void WrappingGifts(RunContext& run) {
  Door& door = run.door;
  DrawBanner(run);
  PrintAt(door, 5, 1, "The children off to hide as they wrap their gifts...");
  PrintAt(door, 7, 1, "While you prepare their bedtime snack...");
  GrowTree(door, 8, 1);
  PrintAt(door, 10, 1, "Well fed, the tiny head off to bed...");
  GrowTree(door, 10, 5);
  door.TickPause(2);
  PrintAt(door, 12, 1, "but AHA!");
  GrowTree(door, 12, 9);
  door.TickPause(2);
  door.MoveCursor(14, 1);
  door.TickPause(2);
  door.PrintText("As usual - they're back!");
  GrowTree(door, 14, 13);
  door.TickPause(2);
  PrintAt(door, 16, 1, "Donuts and milk left by the fire for an expected visitor...");
  PrintAt(door, 16, 67, 6, "\xDB ");  // the trunk
  door.SetColor(kGreen, 0);
  door.TickPause(2);
  PrintAt(door, 18, 1, "And finally, they're well tucked in, while visions of sugar plums...");
  door.TickPause(2);
  PrintAt(door, 20, 1, "dance in their heads...");
  MoreAt(door, 23, 1);
}

// Screen 3: the children's picture and its message, most lines with the
// short pause after them, and the <MORE> prompt.
void ThankYouPicture(RunContext& run) {
  Door& door = run.door;
  DrawBanner(run);
  TellAt(door, 4, 1, kGreen, "One in particular catches your attention...");
  TellAt(door, 6, 1, kGreen, "a crudely drawn picture  ... but the message is what's important...");
  TellAt(door, 8, 1, kGreen, "It says, simply....");
  TellAt(door, 10, 5, 12, "\"THANK YUO\"");
  PrintAt(door, 12, 1, kGreen, "and crayoned at the bottom, in large block letters...");
  TellAt(door, 14, 5, 12, "\"FRUM ALL THe CHILDRN THAT wERE HELPD LAST YEAR\"");
  TellAt(door, 16, 1, kGreen,
         "You wipe at your eyes as you remember what a few gold pieces can do...");
  PrintAt(door, 18, 1, "and so to sleep...  and dream...  and remember... ");
  MorePromptAt(door, 21, 1);
}

}  // namespace

void EveningStory(RunContext& run) {
  BusyDay(run);
  WrappingGifts(run);
  ThankYouPicture(run);
}

}  // namespace yulden
