#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/program_run.h"

namespace yulden::e2e {

// A player of the LORD directory that the event's tests fill.
struct Player {
  int number = 0;         // LORD player number (record number - 1)
  std::string name;       // as in PLAYER.DAT and the drop file, colour codes included
  std::string plainName;  // as the screens show it
};

// The name without its back-quote colour codes.
std::string PlainName(const std::string& name);

// How a run is cut short, if at all.
enum class Cut { kNone, kHangUp, kSighup, kSigterm };
const char* CutName(Cut cut);

struct CutPlan {
  Cut cut = Cut::kNone;
  // The cut comes `delayMs` after the caller has answered this many screens
  // (0: after the start). A visit with fewer screens runs to its end.
  int afterScreens = 0;
  // Or, when not empty, after the screen of this name ("dedication",
  // "farewell", ... as in VisitRecord::trail) has been answered.
  std::string afterScreen;
  // When not empty, the delay starts once this text has arrived after that.
  std::string afterText;
  int delayMs = 0;
  // Called just before the caller answers `afterScreen`, and right after
  // the cut.
  std::function<void()> atScreen;
  std::function<void()> afterCut;
};

// What one caller saw and did during one visit.
struct VisitRecord {
  int node = 0;
  Player player;
  bool refused = false;            // the repeat visit's "Press a key, "
  bool sawEvening = false;         // any screen of the evening story
  int fellAsleep = 0;              // times "F" was chosen at the wake-up menu
  int stockingGold = 0;            // gold shown in the stocking; 0: not seen
  int present = 0;                 // 1 to 8 as chosen; 0: none
  std::string packageWord;         // "green" ... as the opening screen named it
  std::string cardFriend;          // the card's "from" name; empty: not seen
  bool sentDedicationKey = false;  // answered the closing scene's first <MORE>
  bool sawFarewell = false;        // "Escorting you back to Other Places on ..."
  int screensAnswered = 0;
  Cut cut = Cut::kNone;          // the cut that was made (kNone: none)
  bool keyboardRestored = true;  // a pseudo-terminal keyboard's modes after the run
  int exitCode = -1;
  std::string fault;               // a screen that never came, for instance
  std::string screens;             // with a fault: both screens and stderr as they were
  std::vector<std::string> trail;  // the screens answered, in order

  bool FirstVisit() const { return !refused; }
  std::string Describe() const;
};

// The colour word of each present, 1 to 8.
const std::vector<std::string>& PresentWords();

// Walks one visit as a caller who answers each screen of kEventScreens once
// its text has arrived, whichever of them the program shows: the evening
// story's three "<MORE>"s, the wake-up menu (E or F, either case), the
// fall-asleep "<MORE>", the stocking, the eight presents (a digit), the
// opened present, the tree, the refusal's key, the dedication's "<MORE>".
// A screen that the program does not show is simply never answered. Every
// choice and key is drawn from `choices`; a `present` from 1 to 8 is the
// one chosen, whatever was drawn. Ends when the program has ended (and has
// been reaped) or after `plan`'s cut.
VisitRecord WalkVisit(ProgramRun& run, std::mt19937& choices, const CutPlan& plan = {},
                      Timeout screenTimeout = Timeout{60'000}, int present = 0);

}  // namespace yulden::e2e
