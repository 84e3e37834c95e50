#pragma once

#include <string>
#include <vector>

#include "tests/support/closing_unit.h"
#include "tests/support/lord_dir.h"

namespace yulden::e2e {

// What LORD may do to a mail file between two runs of the program: a player
// reads the mail (LORD carries out the commands and empties the file one way
// or another), or LORD writes to it itself.
enum class LordAction {
  kNone,
  kConsume,          // reads it and deletes the file
  kTruncate,         // reads it and cuts the file to nothing, in place
  kRewriteShorter,   // reads it and writes it anew, in place, with a short line of its own
  kAppendOwnLine,    // appends a line of its own, reading nothing
  kReplaceSameSize,  // reads it and overwrites it in place with as many bytes of its own
  kNewInode,         // copies it to a new file, moved over the old one: nothing read
};
const char* LordActionName(LordAction action);
const std::vector<LordAction>& AllLordActions();

// The lines LORD writes of its own, told apart from the program's by
// IsLordsLine.
extern const std::string kLordsLine;
bool IsLordsLine(const std::string& line);

// What the players got from the mail files MAIL0.DAT and Mail1.DAT of Ann's
// day (AnnAndBobDay): what LORD carried out each time it read them, and what
// is still in them.
class MailLedger {
 public:
  explicit MailLedger(const AnnAndBobDay& day) : day_(day) {}
  // LORD acts on both mail files (a file that is not there is left so, but
  // for an append of LORD's own, which makes it).
  void Act(LordAction action);
  // LORD reads whatever is in the files now (the end of the day).
  void ReadRest() { Act(LordAction::kConsume); }
  // Ann's day as delivered in all: every note and present that LORD carried
  // out or that still waits in the files, the news, the stamp, the lock files
  // and DEBUG.MUL as they are. LORD's own lines are left out.
  AnnsDay Tally() const;

 private:
  void Take(const std::string& name, std::vector<std::string>& into);

  const AnnAndBobDay& day_;
  LordAction current_ = LordAction::kNone;
  std::vector<std::string> ownMailRead_, friendMailRead_;
};

// Ann calls in again on `node` (her draws from `seed`): a whole visit walked,
// `present` chosen if it is a first visit. What went wrong with it (it did
// not end well, or it waited for a lock) is added to `wrong`.
VisitRecord AnnCallsAgain(const AnnAndBobDay& day, int node, int seed, char present,
                          std::string& wrong);

// Empty when Ann's day was paid once, with at most one append (`lostAllowed`)
// missing, and then told in a DEBUG.MUL line of its own: no note, present or
// exchange twice, no lock file left, every file whole. `paid` are the visits
// that may have been paid. `expectedNotes` is how many gain notes one visit
// brings.
std::string NotOnceButOneInFlight(const AnnsDay& tally, const std::vector<const VisitRecord*>& paid,
                                  std::size_t expectedNotes, bool lostAllowed);

}  // namespace yulden::e2e
