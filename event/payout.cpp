#include "event/payout.h"

#include "base/random.h"
#include "base/text.h"
#include "door/door.h"
#include "event/run_context.h"
#include "hostfiles/day_stamps.h"
#include "hostfiles/file_user.h"
#include "hostfiles/news_mail.h"
#include "hostfiles/payout_journal.h"
#include "platform/signals.h"

namespace yulden {

std::vector<Lines> GainNotes(const VisitGains& gains) {
  std::vector<Lines> notes;
  auto note = [&](int amount, const char* line, char letter) {
    if (amount > 0) notes.push_back({line, MailCommand(letter, amount)});
  };
  note(gains.gold, "You have a little more gold....", 'G');
  note(gains.hitPoints, "Your hitpoints seem....", ';');
  note(gains.charm, "You might have a little more charm....", '}');
  if (gains.skill > 0) {
    // Skill has no amount: one command per point.
    Lines skill{"You seem to have a little more skill...."};
    for (int i = 0; i < gains.skill; ++i) skill.push_back(MailCommand('S', 0));
    notes.push_back(skill);
  }
  note(gains.strength, "You feel a little stronger....", 'M');
  note(gains.defence, "Your armor seems a little heavier...", 'D');
  return notes;
}

Lines PraiseNewsEntry(const std::string& playerName) {
  return NewsEntry({"  " + playerName + " `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!"});
}

namespace {

// What the visit writes, in the order written: the friend's present, the
// exchange news, the gain notes, and last the praise, so that a praise that
// cannot be written never costs the player's gains.
std::vector<DecidedWrite> DecideWrites(const RunContext& run, bool praised) {
  std::vector<DecidedWrite> writes;
  if (!run.post.friendPresent.empty())
    writes.push_back({FriendMailPath(run.programDir, run.friendOf.playerNumber),
                      AppendText(run.post.friendPresent)});
  if (!run.post.exchangeNews.empty())
    writes.push_back({NewsPath(run.programDir), AppendText(run.post.exchangeNews)});
  const std::string mail = OwnMailPath(run.programDir, run.drop.playerNumber);
  for (Lines& note : GainNotes(run.gains)) writes.push_back({mail, AppendText(note)});
  if (praised)
    writes.push_back({NewsPath(run.programDir), AppendText(PraiseNewsEntry(run.drop.playerName))});
  return writes;
}

}  // namespace

void PayOut(RunContext& run) {
  FileUser& user = run.files;
  // A hang-up or a signal from here on is taken after the stamp, and a
  // caller who is gone meanwhile gets no more output: whatever happens, a
  // visit is never paid without being counted.
  HangupDeferral unit;

  const bool praised = run.random.Draw(5) == 1;
  const std::vector<DecidedWrite> writes = DecideWrites(run, praised);
  // Every lock first, YULDEN.DTE's among them; under them, pay-outs that
  // runs which are gone left half done are finished.
  LockedFiles locks = LockPayout(user, run.programDir, writes);
  LockedDayStamp stamp(user, run.programDir, run.drop.playerNumber);
  const DayNumber today = TodayDayNumber(run.door.GetClock());
  // Another node may have had this player's visit meanwhile, paid or still
  // being paid: then this one closes as a repeat visit does.
  if (stamp.Read() == today ||
      PayoutPendingFor(user, run.programDir, run.drop.playerNumber, today)) {
    if (praised) AppendLines(user, NewsPath(run.programDir), PraiseNewsEntry(run.drop.playerName));
    stamp.Write(today);
    for (auto lock = locks.locks.rbegin(); lock != locks.locks.rend(); ++lock) UnlockFile(*lock);
    stamp.Release();
    return;
  }
  CommitPayout(user, run.programDir, stamp, run.drop.playerNumber, today, writes, &locks);
}

}  // namespace yulden
