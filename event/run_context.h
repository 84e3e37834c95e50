#pragma once

#include <cstdint>
#include <string>

#include "base/text.h"
#include "hostfiles/drop_file.h"

namespace yulden {

class Door;
class FileUser;
class Random;

// The player number of a made-up friend: nobody stands behind the name.
inline constexpr int kMadeUpFriend = -999;

struct Friend {
  std::string name;                  // with LORD colour codes
  int playerNumber = kMadeUpFriend;  // record number - 1 of a real player
  // Whether a real player stands behind the name (there is somebody to mail).
  bool Real() const { return playerNumber != kMadeUpFriend; }
};

struct VisitGains {
  std::int16_t gold = 0, hitPoints = 0, skill = 0, charm = 0, defence = 0, strength = 0;
};

// What the morning has promised to LORD's files: written only together
// with the day stamp, at the end of the visit, so that a visit cut short
// leaves nothing that a later visit the same day could write again.
struct VisitPost {
  Lines friendPresent;  // for the friend's mail file; empty: none
  Lines exchangeNews;   // for the daily news; empty: none
};

// The values of one run, handed to whoever needs them: the door, what LORD's
// files need of the run (`files`: what the run holds of them, its locks and
// its parts of YULDEN.DTJ; over the door, a lock wait's messages and pauses,
// log lines), the directory, the program's name and the BBS name are set at
// the start, the drop file's values, the plain name and the friend when the
// visit begins, and the gains and the post as the morning goes on.
struct RunContext {
  Door& door;
  FileUser& files;
  Random& random;
  std::string programDir;   // ends in "/"
  std::string programFile;  // the program's own file name
  std::string bbsName;      // for the farewell line
  DropInfo drop;
  std::string plainName;  // playerName without colour codes
  Friend friendOf;
  VisitGains gains;
  VisitPost post;
};

}  // namespace yulden
