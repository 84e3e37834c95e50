#pragma once

#include <cstdint>
#include <span>

#include "event/run_context.h"

// The scenes' pictures and texts held as data: tables that the scenes walk.

#include <array>
#include <span>
#include <string_view>

#include "event/scene.h"

namespace yulden {

// ---- The tree scene ----

// A small dot of the night sky. `twinkle` is the draw (1 to 2000) that makes
// it twinkle; 0 for the stars under the big tree, which never do.
struct SkyStar {
  int row;
  int col;
  int twinkle;
};
inline constexpr std::string_view kSkyStarDot = "\xF9";
inline constexpr int kSkyStarColor = 7;
inline constexpr int kTwinkleColor = 15;
// The twinkle loop's draw: 1 to this many.
inline constexpr int kTwinkleRange = 2000;
extern const std::array<SkyStar, 36> SkyStars;
// The star whose twinkle number is n, or nullptr (most draws twinkle nothing).
const SkyStar* StarOfTwinkle(int n);

// The bright star over the big tree, ray by ray, in white.
extern const std::array<TextRun, 6> BigStar;

// One row of needles: `count` needles from (row, col).
struct NeedleRow {
  int row;
  int col;
  int count;
};
struct SmallTree {
  std::string_view needle;
  int fg;
  std::span<const NeedleRow> rows;  // top to bottom
  TextRun trunk;
};
// In drawing order: later trees cover earlier ones where they meet.
extern const std::array<SmallTree, 7> SmallTrees;

// The big tree's needle rows 7 to 19, top to bottom, then its trunk.
extern const std::array<TextRun, 13> BigTree;
extern const std::array<TextRun, 2> BigTreeTrunk;

// A light on the big tree: grey at first, then in its blinking colour.
struct TreeLight {
  int row;
  int col;
  int blinkColor;
};
inline constexpr std::string_view kTreeLight = "\xEA";
inline constexpr int kUnlitColor = 7;
// In the order they are first drawn; light n is TreeLights[n - 1].
extern const std::array<TreeLight, 11> TreeLights;
// The light numbers in the order the lights start to blink.
extern const std::array<int, 11> TreeLightsBlinkOrder;

// The ornament on the top of the tree, then its spade turning yellow.
extern const std::array<TextRun, 2> Ornament;
extern const TextRun OrnamentSpade;

// A line of the greeting: its i-th character lands at (row, col + i).
struct GreetingLine {
  std::string_view text;
  int row;
  int col;
};
extern const std::array<GreetingLine, 3> GreetingLines;

// ---- The morning's presents ----

// A piece of what an opened present shows: printed at (row, 1) when row is
// above 0, else where the piece before it ended; in colour fg when fg is 0
// or more, else in the colour already set.
struct GiftPiece {
  int row;
  int fg;
  std::string_view text;
};

// One counter that a present raises: perPoint times its hidden amount.
struct GiftGain {
  std::int16_t VisitGains::*counter;  // nullptr: none
  int perPoint;
};

// What a wrapped present holds: the pieces it shows from row 18 on (then,
// when it names the friend, the friend's name in its colours and green
// again), and what it adds to the visit's gains.
struct PresentGift {
  std::span<const GiftPiece> shows;
  bool namesFriend;
  std::array<GiftGain, 2> gains;
};

// One of the eight presents under the tree: the key that picks it, where its
// choice is printed ("(", the key, the label), the colour word of the
// unwrapping line, what it holds and the largest hidden amount it holds
// (drawn from 1).
struct Present {
  char key;
  int row;
  int col;
  std::string_view label;
  std::string_view colourWord;
  const PresentGift& gift;
  int most;
};

// In key order, "1" to "8": two columns of four.
extern const std::array<Present, 8> kPresents;

}  // namespace yulden
