#include "event/pictures.h"

namespace yulden {

// ---- The tree scene ----



// ---- The morning's presents ----

const std::array<Present, 8> kPresents = {{
    {'1', 15, 5, ") Green one", "green", PresentGift::kStrengthFromFriend, 10},
    {'2', 15, 35, ") Red one", "red", PresentGift::kCharm, 10},
    {'3', 16, 5, ") Blue one", "blue", PresentGift::kHitPointsAndGold, 10},
    {'4', 16, 35, ") Orange one", "orange", PresentGift::kArmourCloth, 10},
    {'5', 17, 5, ") Silver one", "silver", PresentGift::kWeaponCloth, 10},
    {'6', 17, 35, ") Gold one", "gold", PresentGift::kStrengthFromFriend, 10},
    {'7', 18, 5, ") Yellow one", "yellow", PresentGift::kSkill, 3},
    {'8', 18, 35, ") Purple one", "purple", PresentGift::kGoldPouch, 10000},
}};

}  // namespace yulden
