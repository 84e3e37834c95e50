#pragma once

#include <cstdint>
#include <string>

#include "hostfiles/drop_file.h"

namespace yulden {

class Door;
class Random;

struct Friend {
  std::string name;        // with LORD colour codes
  int playerNumber = -999; // -999: a made-up name, nobody to mail
};

struct VisitGains {
  std::int16_t gold = 0, hitPoints = 0, skill = 0, charm = 0, defence = 0,
               strength = 0;
};

// The run's values, handed to whoever needs them. The door, the generator,
// the program's place and the BBS name are set when the run starts; the
// visit fills in the drop file, the plain name and the friend as it begins,
// and the scenes
// add up the gains.
struct RunContext {
  Door& door;
  Random& random;
  std::string programDir;   // ends in "/"
  std::string programFile;  // the program's own file name
  std::string bbsName;      // for the farewell line
  DropInfo drop;
  std::string plainName;    // playerName without colour codes
  Friend friendOf;
  VisitGains gains;
};

}  // namespace yulden
