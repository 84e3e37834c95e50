#pragma once

#include <string>
#include <vector>

#include "hostfiles/day_stamps.h"

namespace yulden {

class Clock;

// One player of PLAYER.DAT and the day of the last visit that YULDEN.DTE
// holds: 0 or kInstallDay when the player has not come since the install.
struct PlayerVisit {
  int playerNumber = 0;  // as LORD counts: the first record is player 0 (MAIL0.DAT)
  std::string name;      // as PLAYER.DAT holds it, colour codes and all
  DayNumber day = 0;
};

// What the sysop's look at the day shows besides the players.
struct VisitsState {
  std::string directory;  // where it looked: the program's directory, ending in "/"
  DayNumber today = 0;
  bool stampsMissing = false;  // no YULDEN.DTE: not installed there
  // The pending pay-outs of YULDEN.DTJ: the player, the day it pays, and
  // whether its run is gone (the next run finishes it) or still at work.
  struct Payout {
    int playerNumber = 0;
    DayNumber day = 0;
    bool runGone = false;
  };
  std::vector<Payout> payouts;
  // The names of the lock files that runs that are gone left behind.
  std::vector<std::string> goneLocks;
  // What in YULDEN.DTJ fails its checks, as the reader says it.
  std::vector<std::string> journalFaults;
};

// The listing as plain lines for a shell: the players who came today first,
// then by their last visit, latest first, then those who never came; a
// player's name without its colour codes and control characters, in UTF-8
// when `utf8` (the local screen's character set), else as PLAYER.DAT has it.
std::string FormatVisits(std::vector<PlayerVisit> visits, const VisitsState& state, bool utf8);

// `yulden VISITS`: reads PLAYER.DAT, YULDEN.DTE and the pending pay-out of
// the program's directory and creates, changes and removes nothing there: it
// takes no lock and finishes nothing that another run left. Deleted accounts
// are left out.
std::string VisitsListing(Clock& clock, const std::string& programDir, bool utf8);

}  // namespace yulden
