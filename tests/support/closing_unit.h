#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/event_audit.h"
#include "tests/support/event_caller.h"
#include "tests/support/first_visit_caller.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {

// Ann (player 0) calls in with Bob (player 1) as the only other player, so
// he is always the friend; their stamps say long ago, and the program file
// is in place.
struct AnnAndBobDay {
  // With `fresh`, the directory is filled; without, it is one that was
  // filled before (a disk after a power cut).
  explicit AnnAndBobDay(const LordDir& dir, bool fresh = true);
  // Ann on `node`, her draws fixed by `seed` (see TzForSeed).
  RunOptions Node(int node, int seed) const;

  const LordDir& dir;
  Player ann, bob;
};

// A first visit up to the closing scene's <MORE>, the present `present`
// chosen: the tree's key is typed ahead, so the visit's draws come from its
// seed alone (the twinkling stops at its first star). The <MORE> is left
// unanswered: the closing unit comes right after it. The record has `fault`
// set when a screen did not come.
VisitRecord FirstVisitToClosingMore(ProgramRun& run, FirstVisitCaller& caller, char present,
                                    const Player& player);
// Answers the closing scene's <MORE>: the farewell and the closing unit come.
void AnswerClosingMore(ProgramRun& run, VisitRecord& record);

// Ann's first visit on `node` (draws of `seed`), killed inside its pay-out
// right after its first write to her own mail file (MAIL0.DAT): its lock
// files and its pending record stay behind, as a kill leaves them. The
// caller's record of the visit, with `fault` set when it did not get there
// or was not killed. Needs FileChangeStop (see Unavailable()).
VisitRecord KilledInsideThePayOut(const AnnAndBobDay& day, int node, int seed, char present = '3');

// What Ann's day left in the LORD directory.
struct AnnsDay {
  std::vector<MailMessage> notes;  // her gain notes (MAIL0.DAT)
  int presents = 0;                // present mails to Bob (Mail1.DAT)
  int exchanges = 0;               // exchange entries of the two in the news
  std::int32_t stamp = 0;
  std::vector<std::string> lockFiles;  // names ending in X (of any case)
  std::vector<std::string> log;        // DEBUG.MUL
  std::vector<std::string> faults;     // files out of form
  std::string Describe() const;
};
AnnsDay TallyAnnsDay(const AnnAndBobDay& day);
// The same, with the lines of her mail (MAIL0.DAT) and of Bob's (Mail1.DAT)
// as given: those delivered, where LORD has taken some away since
// (MailLedger). Every file is checked for its form as it is now.
AnnsDay TallyAnnsDay(const AnnAndBobDay& day, const std::vector<std::string>& ownMail,
                     const std::vector<std::string>& friendMail);

// Empty when the day was paid exactly once, by one of `paid` (the visits
// that may have been paid; their gains as their callers saw them): one set
// of gain notes, the present and the exchange once, today's stamp, no lock
// file left, every file whole, and in DEBUG.MUL only the lines that tell of
// a pay-out finished for a run that is gone or of its lock files removed.
std::string NotExactlyOnce(const AnnsDay& tally, const std::vector<const VisitRecord*>& paid);

}  // namespace yulden::e2e
