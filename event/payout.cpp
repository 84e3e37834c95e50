#include "event/payout.h"

#include <utility>

#include "base/random.h"
#include "door/door.h"
#include "platform/signals.h"
#include "event/run_context.h"
#include "hostfiles/day_stamps.h"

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
  return NewsEntry({"  " + playerName +
                    " `0H`2as `0T`2he `0S`2pirit `0O`2f `0T`2he `0Y`2ulden!"});
}

namespace {

// One append of the unit; `once` for what a later visit could write again
// (the present, the exchange, the gains), not for the praise.
struct Write {
  std::string path;
  Lines lines;
  bool once;
};

}  // namespace

void PayOut(RunContext& run) {
  Door& door = run.door;
  // A hang-up or a signal from here on is taken after the stamp, and a
  // caller who is gone meanwhile gets no more output: whatever happens, a
  // visit is never paid without being counted.
  HangupDeferral unit;

  const bool praised = run.random.Draw(5) == 1;
  HeldDayStamp stamp(door, run.programDir, run.drop.playerNumber);
  // Another node may have had this player's visit meanwhile: then this one
  // closes as a repeat visit does.
  const bool alreadyCounted = stamp.Read() == TodayDayNumber(door.GetClock());

  std::vector<Write> writes;
  if (!alreadyCounted) {
    if (!run.post.friendPresent.empty())
      writes.push_back({FriendMailPath(run.programDir, run.friendOf.playerNumber),
                        run.post.friendPresent, true});
    if (!run.post.exchangeNews.empty())
      writes.push_back({NewsPath(run.programDir), run.post.exchangeNews, true});
  }
  if (praised) writes.push_back({NewsPath(run.programDir), PraiseNewsEntry(run.drop.playerName), false});
  if (!alreadyCounted) {
    const std::string mail = OwnMailPath(run.programDir, run.drop.playerNumber);
    for (Lines& note : GainNotes(run.gains)) writes.push_back({mail, std::move(note), true});
  }

  bool paid = false;
  try {
    for (const Write& write : writes) {
      AppendLines(door, write.path, write.lines);
      paid = paid || write.once;
    }
  } catch (...) {
    // A write that fails (a full disk) after some of the visit was paid:
    // what has been paid counts as the day's visit, or the player could take
    // it again. The fault itself goes on to the error trap.
    if (paid) {
      try {
        stamp.Write(TodayDayNumber(door.GetClock()));
      } catch (...) {
      }
    }
    throw;
  }
  stamp.Write(TodayDayNumber(door.GetClock()));
  stamp.Release();
}

}  // namespace yulden
