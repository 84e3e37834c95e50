#include "event/payout.h"

#include <map>
#include <memory>
#include <set>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/random.h"
#include "base/text.h"
#include "hostfiles/door_file_user.h"
#include "hostfiles/file_lock.h"
#include "hostfiles/lord_dir.h"
#include "hostfiles/news_mail.h"
#include "hostfiles/payout_journal.h"
#include "hostfiles/run_slots.h"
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

// One append of the pay-out: its file and its lines.
struct Write {
  std::string path;
  Lines lines;
};

// What the visit writes, in the order written: the friend's present, the
// exchange news, the gain notes, and last the praise, so that a praise that
// cannot be written never costs the player's gains.
std::vector<Write> DecideWrites(const RunContext& run, bool praised) {
  std::vector<Write> writes;
  if (!run.post.friendPresent.empty())
    writes.push_back({FriendMailPath(run.programDir, run.friendOf.playerNumber), run.post.friendPresent});
  if (!run.post.exchangeNews.empty())
    writes.push_back({NewsPath(run.programDir), run.post.exchangeNews});
  const std::string mail = OwnMailPath(run.programDir, run.drop.playerNumber);
  for (Lines& note : GainNotes(run.gains)) writes.push_back({mail, std::move(note)});
  if (praised) writes.push_back({NewsPath(run.programDir), PraiseNewsEntry(run.drop.playerName)});
  return writes;
}

// Every lock the writes need (`files`: each write's file, in upper case),
// taken before anything is written, in one order (by name), so that
// every long wait comes before the unit has done anything and nodes never
// wait for each other in a circle.
std::vector<FileLock> LockAll(FileUser& user, const std::vector<Write>& writes,
                              const std::vector<std::string>& files) {
  std::map<std::string, std::string> byName;
  for (std::size_t i = 0; i < writes.size(); ++i) byName.emplace(files[i], writes[i].path);
  std::vector<FileLock> locks;
  for (const auto& [name, path] : byName) locks.push_back(LockFile(user, path));
  return locks;
}

// Released after the bytes are written: a lock file that cannot be deleted
// or a stamp file that cannot be closed no longer takes the pay-out back.
template <typename Held>
void ReleaseCounted(FileUser& user, Held& held) {
  try {
    held.Release();
  } catch (const std::exception& error) {
    user.Log(error.what());
  }
}

}  // namespace

void PayOut(RunContext& run) {
  DoorFileUser user(run.door);
  // A hang-up or a signal from here on is taken after the stamp, and a
  // caller who is gone meanwhile gets no more output: whatever happens, a
  // visit is never paid without being counted.
  HangupDeferral unit;

  const bool praised = run.random.Draw(5) == 1;
  HeldDayStamp stamp(user, run.programDir, run.drop.playerNumber);
  // A pay-out that a run which is gone left half done is finished first.
  if (!FinishPendingPayout(user, run.programDir, stamp.Lock()))
    throw std::runtime_error("the pay-out of another run is pending under a lock taken over; "
                             "this visit pays nothing");
  const DayNumber today = TodayDayNumber(run.door.GetClock());
  // Another node may have had this player's visit meanwhile: then this one
  // closes as a repeat visit does.
  if (stamp.Read() == today) {
    if (praised) AppendLines(user, NewsPath(run.programDir), PraiseNewsEntry(run.drop.playerName));
    stamp.Write(today);
    stamp.Release();
    return;
  }

  const std::vector<Write> writes = DecideWrites(run, praised);
  std::vector<std::string> files;
  // Every path is the program's directory and a name as the program spells
  // it: in upper case it names the file, whatever its spelling on the disk.
  for (const Write& write : writes) files.push_back(UpperAscii(write.path));
  std::vector<FileLock> locks = LockAll(user, writes, files);

  // Every file is opened before anything is written, so that one that
  // cannot be opened pays nothing; the record says where each append goes.
  std::map<std::string, std::unique_ptr<AppendTarget>> targets;
  std::map<std::string, long long> ends;
  std::vector<AppendTarget*> targetOf;
  PayoutRecord record;
  record.owner = RunSlots::In(run.programDir).OwnSlot();
  record.playerNumber = run.drop.playerNumber;
  record.day = today;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    std::unique_ptr<AppendTarget>& target = targets[files[i]];
    if (!target) {
      target = std::make_unique<AppendTarget>(writes[i].path);
      ends[files[i]] = target->Existed() ? target->Place().size : 0;
    }
    std::string bytes = AppendText(writes[i].lines);
    const long long size = static_cast<long long>(bytes.size());
    record.appends.push_back(RecordAppend(*target, ends[files[i]], std::move(bytes)));
    ends[files[i]] += size;
    targetOf.push_back(target.get());
  }

  // The commit point: before it nothing is paid, after it the day is paid
  // exactly once, by this run or by whichever run finds the record.
  PayoutJournal journal(run.programDir);
  journal.Commit(record);
  try {
    stamp.Write(today);
  } catch (...) {
    // Nothing is paid without the stamp: the record is taken back (should
    // that fail too, the next run pays the day and stamps it, once).
    try {
      journal.Clear();
      RunSlots::In(run.programDir).Journal().Sync();
    } catch (...) {
    }
    throw;
  }

  std::optional<std::string> fault;
  std::set<AppendTarget*> stopped;  // an append failed: the rest of that file waits in the record
  for (std::size_t i = 0; i < record.appends.size(); ++i) {
    if (stopped.contains(targetOf[i])) continue;
    try {
      targetOf[i]->Append(record.appends[i].bytes);
      journal.MarkDone(i);
    } catch (const std::exception& error) {
      // Taken back; it stays in the record for the next run to make.
      if (!fault) fault = error.what();
      stopped.insert(targetOf[i]);
    }
  }
  for (auto& [name, target] : targets) {
    const std::string later = target->Finish(true);
    if (!later.empty()) user.Log(later);
  }
  if (!fault) {
    try {
      stamp.Sync();
      SyncDirectoryOf(DayStampPath(run.programDir));
      journal.Clear();
    } catch (const std::exception& error) {
      // The record stays: the next run finds every append there and
      // finishes nothing twice.
      fault = error.what();
    }
  }
  for (auto lock = locks.rbegin(); lock != locks.rend(); ++lock) ReleaseCounted(user, *lock);
  ReleaseCounted(user, stamp);
  if (fault) throw std::runtime_error(*fault);
}

}  // namespace yulden
