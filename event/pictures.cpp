/*
 * Holds the tables behind the tree scene and the presents, with positions as screen rows and
 * columns and picture characters as code-page-437 bytes. Order matters in the tree scene: its
 * pieces are drawn from first to last, and later ones overwrite cells of earlier ones. A present
 * leads on to its gift, which lists the pieces to print and the VisitGains counters to raise.
 */
#include "event/pictures.h"

namespace yulden {

// ---- The tree scene ----

const std::array<SkyStar, 36> SkyStars = {{
    {4, 5, 1},    {4, 16, 2},   {4, 41, 3},   {4, 68, 4},   {5, 32, 5},  {5, 55, 6},
    {5, 71, 7},   {6, 2, 8},    {6, 19, 9},   {6, 45, 10},  {7, 15, 11}, {7, 51, 12},
    {7, 64, 13},  {8, 3, 14},   {8, 22, 15},  {8, 74, 16},  {8, 78, 19}, {9, 43, 17},
    {9, 55, 18},  {10, 13, 20}, {10, 25, 21}, {10, 52, 22}, {11, 3, 23}, {11, 11, 24},
    {11, 33, 25}, {12, 35, 26}, {12, 39, 27}, {12, 66, 0},  {13, 5, 29}, {13, 51, 30},
    {13, 72, 31}, {14, 28, 32}, {14, 38, 33}, {14, 59, 0},  {15, 8, 34}, {15, 65, 0},
}};

// Walks the table until a number matches. Draws below 1 are turned away first, or 0 would find the
// star at (12, 66), which must stay grey. No star has 28, so that draw ends in nullptr, as 35 and
// above do.
const SkyStar* StarOfTwinkle(int n) {
  if (n < 1) return nullptr;
  for (const SkyStar& star : SkyStars)
    if (star.twinkle == n) return &star;
  return nullptr;
}

const std::array<TextRun, 6> BigStar = {{
    {4, 74, 15, "*"},
    {3, 74, 15, "\xB3"},
    {4, 71, 15, "\xC4\xC4"},
    {4, 76, 15, "\xC4\xC4"},
    {5, 74, 15, "\xB3"},
    {6, 74, 15, "\xB3"},
}};

namespace {
constexpr NeedleRow kTree1[] = {{18, 15, 1}, {19, 14, 3}, {20, 13, 5}};
constexpr NeedleRow kTree2[] = {{15, 73, 1}, {16, 72, 2}, {17, 71, 4},
                                {18, 70, 6}, {19, 69, 8}, {20, 69, 9}};
constexpr NeedleRow kTree3[] = {{15, 23, 1}, {16, 22, 2}, {17, 21, 4},
                                {18, 20, 6}, {19, 19, 8}, {20, 19, 9}};
constexpr NeedleRow kTree4[] = {{15, 11, 1}, {16, 10, 2}, {17, 9, 4}, {18, 8, 6}, {19, 7, 8}};
constexpr NeedleRow kTree5[] = {{13, 33, 1}, {14, 32, 2}, {15, 31, 4},
                                {16, 30, 6}, {17, 29, 8}, {18, 28, 10}};
constexpr NeedleRow kTree6[] = {{14, 41, 1}, {15, 40, 3},  {16, 39, 5}, {17, 38, 7},
                                {18, 37, 9}, {19, 36, 11}, {20, 35, 13}};
// Centred on column 4 with 1, 3, 5 and 7 needles. Nine would start at column 0, off the screen, so
// the last row has 8 from column 1.
constexpr NeedleRow kTree7[] = {{14, 4, 1}, {15, 3, 3}, {16, 2, 5}, {17, 1, 7}, {18, 1, 8}};

constexpr int kTrunkColor = 6;
}  // namespace

const std::array<SmallTree, 7> SmallTrees = {{
    {"\x15", 1, kTree1, {21, 15, kTrunkColor, "\xB3"}},
    {"\x92", 1, kTree2, {21, 73, kTrunkColor, "\xDD"}},
    {"\x92", 2, kTree3, {21, 23, kTrunkColor, "\xDD"}},
    {"\x92", 2, kTree4, {20, 11, kTrunkColor, "\xDD"}},
    {"\x15", 1, kTree5, {19, 33, kTrunkColor, "\xDD"}},
    {"\x92", 2, kTree6, {21, 41, kTrunkColor, "\xDD"}},
    {"\x92", 1, kTree7, {19, 4, kTrunkColor, "\xB3"}},
}};

namespace {
// Rows 8 to 19 alternate the two halves of the integral sign and begin and
// end with the upper one: row r is the first 2r - 11 of these, from column
// 65 - r.
constexpr std::string_view kBigTreeNeedles =
    "\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5"
    "\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4\xF5\xF4";
// substr stops at the end of its string without complaint, so too short a string would quietly
// narrow the bottom row, which needs 27 needles.
static_assert(kBigTreeNeedles.size() == 2 * 19 - 11);

// Row r lands at index r - 7 with column 59 as its middle: row 8 has 5 needles from column 57, row
// 19 has 27 from column 46. Row 7 is set by hand, since the rule would give it 3. The views point
// into string literals, so they outlive the call.
constexpr std::array<TextRun, 13> MakeBigTree() {
  std::array<TextRun, 13> rows{};
  rows[0] = {7, 59, 10, "\xF5\xF4"};
  for (int r = 8; r <= 19; ++r)
    rows[static_cast<std::size_t>(r - 7)] = {
        r, 65 - r, 10, kBigTreeNeedles.substr(0, static_cast<std::size_t>(2 * r - 11))};
  return rows;
}
}  // namespace

const std::array<TextRun, 13> BigTree = MakeBigTree();
const std::array<TextRun, 2> BigTreeTrunk = {{
    {20, 59, kTrunkColor, "\xDB\xDB"},
    {21, 59, kTrunkColor, "\xDB\xDB"},
}};

const std::array<TreeLight, 11> TreeLights = {{
    {7, 58, 28},
    {8, 62, 30},
    {9, 57, 28},
    {11, 53, 28},
    {12, 66, 28},
    {13, 56, 30},
    {14, 60, 30},
    {15, 64, 28},
    {16, 55, 30},
    {17, 50, 28},
    {18, 68, 30},
}};
// Each light stands here once, counted from 1: a 0 would index before TreeLights, and a number
// left out would leave its light grey.
const std::array<int, 11> TreeLightsBlinkOrder = {4, 2, 7, 1, 11, 5, 10, 3, 8, 6, 9};

const std::array<TextRun, 2> Ornament = {{
    {6, 57, kUnlitColor, "//\xDB\\\\"},
    {5, 58, kUnlitColor, "\xF3\x06\xF2"},
}};
const TextRun OrnamentSpade = {5, 59, 14, "\x06"};

// The column is one left of the first letter, as characters count from 1: the "T" of row 5 lands
// in column 7.
const std::array<GreetingLine, 3> GreetingLines = {{
    {"To each and every one...", 5, 6},
    {"A very Merry Christmas...", 7, 8},
    {"And all the best in 2002!", 9, 10},
}};

// ---- The morning's presents ----

namespace {

constexpr GiftPiece kStrengthFromFriendShows[] = {
    {18, -1, "a gift that makes you feel very strongly about "}};
constexpr GiftPiece kCharmShows[] = {{18, -1, "a charming gift....  very charming indeed!"}};
constexpr GiftPiece kHitPointsShows[] = {
    {18, -1, "a gift that would score hitpoints with anyone!"},
    {19, -1, "...and a little"},
    {0, 14, " gold"},
    {0, 2, " for the healer... "},
    {0, 12, "don't"},
    {0, 2, " forget to tip him..."},
};
constexpr GiftPiece kArmourClothShows[] = {
    {18, -1, "a polishing cloth for your armor...."},
    {20, -1, "You use it, and your armor is much more efficient...."},
};
constexpr GiftPiece kWeaponClothShows[] = {
    {18, -1, "a polishing cloth for your weapon...."},
    {20, -1, "You use it, and your weapon seems much more efficient...."},
};
constexpr GiftPiece kSkillShows[] = {
    {18, -1, "a gift whose making required a great deal of skill..."}};
constexpr GiftPiece kGoldPouchShows[] = {{18, -1, "a pouch of gold pieces..."}};

constexpr GiftGain kNone{nullptr, 0};

const PresentGift kStrengthFromFriend{
    kStrengthFromFriendShows, true, {{{&VisitGains::strength, 1}, kNone}}};
const PresentGift kCharm{kCharmShows, false, {{{&VisitGains::charm, 1}, kNone}}};
// Hitpoints, and 70 gold for each for the healer.
const PresentGift kHitPointsAndGold{
    kHitPointsShows, false, {{{&VisitGains::hitPoints, 1}, {&VisitGains::gold, 70}}}};
const PresentGift kArmourCloth{kArmourClothShows, false, {{{&VisitGains::defence, 1}, kNone}}};
const PresentGift kWeaponCloth{kWeaponClothShows, false, {{{&VisitGains::strength, 1}, kNone}}};
const PresentGift kSkill{kSkillShows, false, {{{&VisitGains::skill, 1}, kNone}}};
const PresentGift kGoldPouch{kGoldPouchShows, false, {{{&VisitGains::gold, 1}, kNone}}};

}  // namespace

// The hidden amount is multiplied by the gift's perPoint: a blue one with 10 gives 10 hitpoints
// and 700 gold. Purple's 10000 still fits the 16-bit gold counter, which ends at 32767.
const std::array<Present, 8> kPresents = {{
    {'1', 15, 5, ") Green one", "green", kStrengthFromFriend, 10},
    {'2', 15, 35, ") Red one", "red", kCharm, 10},
    {'3', 16, 5, ") Blue one", "blue", kHitPointsAndGold, 10},
    {'4', 16, 35, ") Orange one", "orange", kArmourCloth, 10},
    {'5', 17, 5, ") Silver one", "silver", kWeaponCloth, 10},
    {'6', 17, 35, ") Gold one", "gold", kStrengthFromFriend, 10},
    {'7', 18, 5, ") Yellow one", "yellow", kSkill, 3},
    {'8', 18, 35, ") Purple one", "purple", kGoldPouch, 10000},
}};

}  // namespace yulden
