#include "event/closing_scene.h"

#include "door/door.h"
#include "platform/signals.h"
#include "event/banner.h"
#include "event/scene.h"
#include "hostfiles/day_stamps.h"
#include "hostfiles/news_mail.h"
#include "base/random.h"
#include "event/run_context.h"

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

void ClosingScene(RunContext& run) {
  Door& door = run.door;

  DrawBanner(run);
  PrintAt(door, 7, 10, 2, "Dedicated to the many children in New York, Washington,");
  PrintAt(door, 9, 10, 2, "and elsewhere throughout the world who have lost so very,");
  PrintAt(door, 11, 10, 2, "very much in these troubled times...");
  MoreAt(door, 22, 1);

  DrawBanner(run);
  PrintAt(door, 5, 1, 2, "Escorting you back to Other Places on " + run.bbsName);
  door.TickPause(36);

  {
    // The praise, the gain notes and the stamp are written as one unit: a
    // hang-up or a signal that comes meanwhile (while a lock wait shows its
    // messages, say) is taken after the stamp, so that a visit is never paid
    // out without being counted.
    HangupDeferral writes;

    // One visit in five is praised in the daily news.
    if (run.random.Draw(5) == 1)
      AppendLines(door, NewsPath(run.programDir), PraiseNewsEntry(run.drop.playerName));

    auto stamp = [&] {
      WriteDayStamp(door, run.programDir, run.drop.playerNumber,
                    TodayDayNumber(door.GetClock()));
    };
    const std::string mail = OwnMailPath(run.programDir, run.drop.playerNumber);
    bool paid = false;
    try {
      for (const Lines& note : GainNotes(run.gains)) {
        AppendLines(door, mail, note);
        paid = true;
      }
    } catch (...) {
      // A note that cannot be written (a full disk) after another was: what
      // has been paid counts as the day's visit, or the player could take the
      // day's gains again. The fault itself goes on to the error trap.
      if (paid) {
        try {
          stamp();
        } catch (...) {
        }
      }
      throw;
    }
    stamp();
  }

  door.ClearScreen();
  door.MoveCursor(1, 1);
  door.Direct().ShowCursor();
  door.SetColor(7, 0);
  door.CloseDoor();
}

}  // namespace yulden
