#include "event/tree_scene.h"

#include <string>

#include "base/random.h"
#include "door/door.h"
#include "event/banner.h"
#include "event/pictures.h"
#include "event/run_context.h"
#include "event/scene.h"

namespace yulden {

namespace {

void DrawSky(Door& door) {
  DrawRuns(door, BigStar);
  door.SetColor(kSkyStarColor, 0);
  for (const SkyStar& star : SkyStars) PrintAt(door, star.row, star.col, kSkyStarDot);
}

void DrawSmallTree(Door& door, const SmallTree& tree) {
  door.SetColor(tree.fg, 0);
  for (const NeedleRow& needles : tree.rows)
    PrintAt(door, needles.row, needles.col, Repeat(tree.needle, needles.count));
  const TextRun& trunk = tree.trunk;
  PrintAt(door, trunk.row, trunk.col, trunk.fg, trunk.text);
}

void DrawLightsAndOrnament(Door& door) {
  door.SetColor(kUnlitColor, 0);
  for (const TreeLight& light : TreeLights) PrintAt(door, light.row, light.col, kTreeLight);
  DrawRuns(door, Ornament);
  for (int number : TreeLightsBlinkOrder) {
    const TreeLight& light = TreeLights[static_cast<std::size_t>(number - 1)];
    PrintAt(door, light.row, light.col, light.blinkColor, kTreeLight);
  }
}

// Each letter is typed under a sparkle: a white star, a grey one, then the
// letter in light cyan, all in the same cell.
void TypeWithSparkle(Door& door, const GreetingLine& line) {
  for (std::size_t i = 0; i < line.text.size(); ++i) {
    const int col = line.col + 1 + static_cast<int>(i);
    PrintAt(door, line.row, col, 15, "*");
    PrintAt(door, line.row, col, 7, "*");
    PrintAt(door, line.row, col, 11, line.text.substr(i, 1));
  }
}

}  // namespace

void TreeScene(RunContext& run) {
  Door& door = run.door;

  DrawBanner(run);
  DrawSky(door);
  door.TickPause(1);
  for (const SmallTree& tree : SmallTrees) {
    DrawSmallTree(door, tree);
    door.TickPause(1);
  }
  DrawRuns(door, BigTree);
  DrawRuns(door, BigTreeTrunk);
  door.TickPause(1);
  DrawLightsAndOrnament(door);
  door.TickPause(4);
  PrintAt(door, OrnamentSpade.row, OrnamentSpade.col, OrnamentSpade.fg, OrnamentSpade.text);

  for (const GreetingLine& line : GreetingLines) {
    TypeWithSparkle(door, line);
    door.TickPause(9);
  }
  PrintAt(door, 23, 1, 2, "<MORE>");
  TwinkleUntilKey(run);
}

// The caller sees the loop of a fast machine: a pass that lights no star
// takes no time, so the only waits are the twinkles, about nine a second.
// The program therefore touches the door only for the first pass's key read
// and in the twinkles, whose pause is a wait for a key that a key cuts
// short; a pass without a twinkle is one draw and nothing else.
void TwinkleUntilKey(RunContext& run) {
  Door& door = run.door;
  std::string key = door.ReadKey();
  for (;;) {
    if (const SkyStar* star = StarOfTwinkle(run.random.Draw(kTwinkleRange))) {
      PrintAt(door, star->row, star->col, kTwinkleColor, kSkyStarDot);
      if (key.empty())
        key = door.WaitKey(2);
      else
        door.TickPause(2);  // the pass that ends the loop still twinkles whole
      PrintAt(door, star->row, star->col, kSkyStarColor, kSkyStarDot);
    }
    if (!key.empty()) return;
  }
}

}  // namespace yulden
