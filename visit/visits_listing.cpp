#include "visit/visits_listing.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "door/door.h"
#include "event/color_codes.h"
#include "hostfiles/door_file_user.h"
#include "hostfiles/file_lock.h"
#include "hostfiles/lord_dir.h"
#include "hostfiles/payout_journal.h"
#include "hostfiles/player_file.h"
#include "platform/cp437.h"

namespace yulden {
namespace {

constexpr std::size_t kStampSize = 4;

bool Visited(DayNumber day) { return day > kInstallDay; }

std::string ShownName(const std::string& name, bool utf8) {
  std::string plain;
  StripColorCodes(name, plain);
  plain = WithoutControls(plain);
  return utf8 ? Cp437ToUtf8(plain) : plain;
}

}  // namespace

std::string DayText(DayNumber day) {
  // Days since 30 December 1899, which is day -25569 of 1 January 1970, to
  // the civil date (counted in eras of 400 years from 1 March of year 0).
  const long long z = static_cast<long long>(day) - 25569 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  std::string text;
  text += static_cast<char>('0' + m / 10);
  text += static_cast<char>('0' + m % 10);
  text += '-';
  text += static_cast<char>('0' + d / 10);
  text += static_cast<char>('0' + d % 10);
  text += '-';
  text += std::to_string(y);
  return text;
}

std::string FormatVisits(std::vector<PlayerVisit> visits, const VisitsState& state, bool utf8) {
  std::stable_sort(visits.begin(), visits.end(), [](const PlayerVisit& a, const PlayerVisit& b) {
    const DayNumber da = Visited(a.day) ? a.day : 0, db = Visited(b.day) ? b.day : 0;
    return da > db;
  });
  std::string out = "YULDEN: the players' last visits; today is " + DayText(state.today) + "\n";
  if (state.stampsMissing) out += "YULDEN.DTE is missing: YULDEN is not installed here.\n";
  if (state.recoveryPending) {
    out += "A pay-out is pending: player " + std::to_string(state.pendingPlayer) + "'s visit of " +
           DayText(state.pendingDay) +
           " was cut short while it was paid; the next run of YULDEN finishes it.\n";
  }
  if (!visits.empty()) out += "  last visit  player  name\n";
  int today = 0;
  for (const PlayerVisit& visit : visits) {
    std::string when = "never     ";
    if (visit.day == state.today) {
      when = "today     ";
      ++today;
    } else if (Visited(visit.day)) {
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

std::string VisitsListing(Door& door, const std::string& programDir, bool utf8) {
  DoorFileUser files(door);
  std::vector<PlayerVisit> visits;
  {
    const std::string path = programDir + "Player.Dat";
    FileLock lock = LockFile(files, path);
    const PlayerFile players(path);
    const long long size = FileSize(path).value_or(0);
    const long long records =
        std::min<long long>(kPlayerRecordsConsidered, (size + kPlayerRecordSize - 1) / kPlayerRecordSize);
    for (int record = 1; record <= records; ++record) {
      const PlayerRecord player = players.ReadPlayerRecord(record);
      if (player.name.empty() || IsDeletedAccount(player)) continue;
      visits.push_back({record - 1, player.name, 0});
    }
    UnlockFile(lock);
  }

  VisitsState state;
  state.today = TodayDayNumber(door.GetClock());
  {
    const std::string path = DayStampPath(programDir);
    FileLock lock = LockFile(files, path);
    const std::optional<std::string> stamps =
        ReadFilePart(path, 0, kStampSize * kPlayerRecordsConsidered);
    state.stampsMissing = !stamps.has_value();
    for (PlayerVisit& visit : visits) {
      const std::size_t at = static_cast<std::size_t>(visit.playerNumber) * kStampSize;
      if (!stamps || stamps->size() < at + kStampSize) continue;
      std::uint32_t v = 0;
      for (int i = kStampSize - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>((*stamps)[at + i]);
      visit.day = static_cast<DayNumber>(v);
    }
    const JournalReport report = ReportJournal(programDir);
    if (!report.payouts.empty()) {
      state.recoveryPending = true;
      state.pendingPlayer = report.payouts.front().record.playerNumber;
      state.pendingDay = report.payouts.front().record.day;
    }
    UnlockFile(lock);
  }
  return FormatVisits(std::move(visits), state, utf8);
}

}  // namespace yulden
