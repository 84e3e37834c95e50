#pragma once

// The scenes' pictures and texts held as data: tables that the scenes walk.

#include <array>
#include <string_view>

#include "event/scene.h"

namespace yulden {

// ---- The tree scene ----



// ---- The morning's presents ----

// What a wrapped present holds.
enum class PresentGift {
  kStrengthFromFriend,  // strength, in a text that names the friend
  kCharm,
  kHitPointsAndGold,    // hitpoints, and 70 gold for each for the healer
  kArmourCloth,         // defence
  kWeaponCloth,         // strength
  kSkill,
  kGoldPouch,
};

// One of the eight presents under the tree: the key that picks it, where its
// choice is printed ("(", the key, the label), the colour word of the
// unwrapping line, and the largest hidden amount it holds (drawn from 1).
struct Present {
  char key;
  int row;
  int col;
  std::string_view label;
  std::string_view colourWord;
  PresentGift gift;
  int most;
};

// In key order, "1" to "8": two columns of four.
extern const std::array<Present, 8> kPresents;

}  // namespace yulden
