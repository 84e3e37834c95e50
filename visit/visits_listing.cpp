#include "visit/visits_listing.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "event/color_codes.h"
#include "hostfiles/payout_journal.h"
#include "hostfiles/player_file.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/path_parts.h"

namespace yulden {
namespace {

// Conversion to UTF-8 comes last, so the two strippers still see the name's original single bytes.
std::string ShownName(const std::string& name, bool utf8) {
  std::string plain;
  StripColorCodes(name, plain);
  plain = WithoutControls(plain);
  return utf8 ? Cp437ToUtf8(plain) : plain;
}

}  // namespace

std::string FormatVisits(std::vector<PlayerVisit> visits, const VisitsState& state, bool utf8) {
  std::stable_sort(visits.begin(), visits.end(), [](const PlayerVisit& a, const PlayerVisit& b) {
    const DayNumber da = IsVisitDay(a.day) ? a.day : 0, db = IsVisitDay(b.day) ? b.day : 0;
    return da > db;
  });
  const std::string directory = VisibleControls(state.directory);
  std::string out = "YULDEN: the players' last visits; today is " + DayText(state.today) + "\n";
  out += "Directory: " + directory + "\n";
  if (state.stampsMissing)
    out += "YULDEN.DTE is missing: YULDEN is not installed in " + directory + "\n";
  for (const VisitsState::Payout& payout : state.payouts) {
    out +=
        "A pay-out is pending: player " + std::to_string(payout.playerNumber) + "'s visit of " +
        DayText(payout.day) +
        (payout.runGone ? " was cut short while it was paid; the next run of YULDEN finishes it.\n"
                        : " is being paid by a run at work.\n");
  }
  if (!state.goneLocks.empty()) {
    out += "Lock files left by a run that is gone:";
    for (const std::string& lock : state.goneLocks) out += " " + VisibleControls(lock);
    out += "; the next run of YULDEN removes them.\n";
  }
  for (const std::string& fault : state.journalFaults) {
    out += "YULDEN.DTJ fails its checks (" + VisibleControls(fault) +
           "); the next run of YULDEN sets that aside.\n";
  }
  if (!visits.empty()) out += "  last visit  player  name\n";
  int today = 0;
  for (const PlayerVisit& visit : visits) {
    std::string when = "never     ";
    if (visit.day == state.today) {
      when = "today     ";
      ++today;
    } else if (IsVisitDay(visit.day)) {
      when = DayText(visit.day);
    }
    std::string number = std::to_string(visit.playerNumber);
    number.insert(0, number.size() < 6 ? 6 - number.size() : 0, ' ');
    out += "  " + when + "  " + number + "  " + ShownName(visit.name, utf8) + "\n";
  }
  out += std::to_string(visits.size()) + (visits.size() == 1 ? " player, " : " players, ") +
         std::to_string(today) + " came today.\n";
  return out;
}

std::string VisitsListing(Clock& clock, const std::string& programDir, bool utf8) {
  // Only looks: no lock file is made (a lock file made and removed is a
  // change, and it would claim this run a part of YULDEN.DTJ), no lock file
  // of another run is removed, and no file is opened for writing. PLAYER.DAT
  // and the day stamps are read in one read each; a pending record caught
  // while it is written fails its sum and reads as none.
  std::vector<PlayerVisit> visits;
  {
    const PlayerFile players(PlayerFilePath(programDir));
    for (int record = 1; record <= players.Records(); ++record) {
      const PlayerRecord player = players.ReadPlayerRecord(record);
      if (player.name.empty() || IsDeletedAccount(player)) continue;
      visits.push_back({record - 1, player.name, 0});
    }
  }

  VisitsState state;
  state.directory = programDir;
  state.today = TodayDayNumber(clock);
  const std::optional<std::vector<DayNumber>> stamps =
      ReadEveryDayStamp(programDir, kPlayerRecordsConsidered);
  state.stampsMissing = !stamps.has_value();
  if (stamps)
    for (PlayerVisit& visit : visits)
      visit.day = (*stamps)[static_cast<std::size_t>(visit.playerNumber)];
  // What runs that are gone left in YULDEN.DTJ, read as it is: the file is
  // opened for reading only (never created), nothing claimed or changed.
  JournalReport report = ReportJournal(programDir);
  for (const JournalReport::Payout& payout : report.payouts)
    state.payouts.push_back({payout.record.playerNumber, payout.record.day, payout.runGone});
  for (const std::string& lock : report.goneLockFiles) state.goneLocks.push_back(FileNameOf(lock));
  state.journalFaults = std::move(report.faults);
  return FormatVisits(std::move(visits), state, utf8);
}

}  // namespace yulden
