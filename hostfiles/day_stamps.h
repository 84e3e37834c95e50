#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostfiles/file_lock.h"
#include "platform/clock.h"
#include "platform/own_file.h"

namespace yulden {

class FileUser;

// Days since 30 December 1899.
using DayNumber = std::int32_t;

inline constexpr DayNumber kInstallDay = 35065;  // 1 January 1996

// Whether a stamp tells of a visit: a day after the install's (a record
// that an install made holds kInstallDay, one that a visit grew 0).
inline bool IsVisitDay(DayNumber stamp) { return stamp > kInstallDay; }

// Throws std::runtime_error for a date outside the years 1753 to 2078.
DayNumber DayNumberOf(int year, int month, int day);
// Today: the day number of the clock's local date.
DayNumber TodayDayNumber(Clock& clock);
// The date of a day number, any day number (the time of day left 0).
LocalDateTime DateOfDay(DayNumber day);
// The day as mm-dd-yyyy.
std::string DayText(DayNumber day);

// YULDEN.DTE in programDir: one little-endian 32-bit stamp per player.
std::string DayStampPath(const std::string& programDir);
// The day decision's read. The record is written back in place (zeros past
// the file's end), so that the stamp at the end of the visit needs no new
// room: a full disk ends the run here, before anything is paid.
DayNumber ReadDayStamp(FileUser& user, const std::string& programDir, int playerNumber);
// A read and a write of one stamp for a caller that holds YULDEN.DTE's lock
// already (the recovery of a gone run's pay-out): neither takes the lock.
DayNumber ReadDayStampUnderCallersLock(const std::string& programDir, int playerNumber);
void WriteDayStampUnderCallersLock(const std::string& programDir, int playerNumber, DayNumber day);
// The first `players` stamps, for a look that changes nothing: YULDEN.DTE
// (in any case) read in one read, without a lock (each stamp is written in
// one write of its own, so a read sees it whole, before or after), never
// created or written back. A record past the file's end, or cut short by
// it, reads as 0; nothing when there is no file.
std::optional<std::vector<DayNumber>> ReadEveryDayStamp(const std::string& programDir, int players);

// One player's stamp with YULDEN.DTE's lock, which it takes and holds from
// the stamp's reading to its writing (the pay-out's), so that no other node
// stamps the player in between.
class LockedDayStamp {
 public:
  LockedDayStamp(FileUser& user, const std::string& programDir, int playerNumber);
  DayNumber Read() const;
  void Write(DayNumber day) const;
  // Makes what was written durable; a failure is thrown.
  void Sync() const;
  const FileLock& Lock() const { return lock_; }
  void Release();

 private:
  std::string path_;
  long long offset_;
  FileLock lock_;
  // Opened at the first reading, under the lock, and kept to the writing.
  mutable OwnFile file_;
};
void CreateDayStamps(const std::string& programDir);

}  // namespace yulden
