/*
 * Turns calendar dates into day numbers and back, and keeps one such number per player in a file
 * of four-byte records. Both directions count from 1 March of year 0 and subtract or add the count
 * of 30 December 1899. A player's number times the record size gives the place of the stamp. Reads
 * and writes of one stamp take the file's lock or rely on the caller's; the read of every stamp
 * and the install's write do without it.
 */
#include "hostfiles/day_stamps.h"

#include <stdexcept>
#include <string_view>

#include "hostfiles/file_lock.h"
#include "platform/clock.h"
#include "platform/file_read.h"

namespace yulden {
namespace {

constexpr int kStampSize = 4;
constexpr int kInstalledStamps = 500;

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 March of year 0 (proleptic Gregorian calendar).
long long DaysFromCivil(int y, int m, int d) {
  // January and February count as months of the year before, so a leap day falls at the end of the
  // counted year.
  y -= m <= 2;
  long long era = y / 400;
  long long yoe = y - era * 400;
  // March is month 0 here, and (153 * month + 2) / 5 gives the days before a month: 31 for April,
  // 61 for May.
  long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

// The date of a count of days from 1 March of year 0: the inverse of
// DaysFromCivil, counted in eras of 400 years.
LocalDateTime CivilFromDays(long long z) {
  // Division truncates toward zero, so a negative count is shifted first to round down: -1 belongs
  // to era -1, and doe stays within 0 to 146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on an era's last day:
  // 146096 gives 399, where it would otherwise give 400.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  LocalDateTime date;
  date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  date.year = static_cast<int>(yoe + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

std::string StampBytes(DayNumber day) {
  // Shifting the unsigned form keeps negative days well defined: -2 is stored as FE FF FF FF.
  auto v = static_cast<std::uint32_t>(day);
  std::string bytes(kStampSize, '\0');
  for (std::size_t i = 0; i < kStampSize; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return bytes;
}

// A record past the file's end, or cut short by it, belongs to no visit
// yet: 0.
DayNumber StampValue(std::string_view bytes) {
  if (bytes.size() < kStampSize) return 0;
  std::uint32_t v = 0;
  // Starts at the highest byte, the last in the file. The cast to unsigned char keeps a byte such
  // as F9 from spreading its sign over the upper bits.
  for (std::size_t i = kStampSize; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<DayNumber>(v);
}

long long StampOffset(int playerNumber) {
  if (playerNumber < 0)
    throw std::runtime_error("player number " + std::to_string(playerNumber) + " has no day stamp");
  return static_cast<long long>(playerNumber) * kStampSize;
}

}  // namespace

DayNumber DayNumberOf(int year, int month, int day) {
  // The month is checked before DaysInMonth uses it as an index, so the order of these tests
  // matters.
  if (year < 1753 || year > 2078 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    throw std::runtime_error("the date " + std::to_string(month) + "-" + std::to_string(day) + "-" +
                             std::to_string(year) + " has no day number");
  return static_cast<DayNumber>(DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30));
}

DayNumber TodayDayNumber(Clock& clock) {
  const LocalDateTime now = clock.LocalNow();
  return DayNumberOf(now.year, now.month, now.day);
}

LocalDateTime DateOfDay(DayNumber day) {
  return CivilFromDays(static_cast<long long>(day) + DaysFromCivil(1899, 12, 30));
}

std::string DayText(DayNumber day) { return DateText(DateOfDay(day)); }

std::string DayStampPath(const std::string& programDir) { return programDir + "YULDEN.DTE"; }

DayNumber ReadDayStamp(FileUser& user, const std::string& programDir, int playerNumber) {
  // Worked out before the lock is taken, so a negative player number throws with no file touched.
  long long offset = StampOffset(playerNumber);
  std::string path = DayStampPath(programDir);
  FileLock lock = LockFile(user, path);
  std::string bytes = ReadOwnRecord(path, offset, kStampSize);
  UnlockFile(lock);
  return StampValue(bytes);
}

DayNumber ReadDayStampUnderCallersLock(const std::string& programDir, int playerNumber) {
  OwnFile file(DayStampPath(programDir));
  const std::string bytes = file.ReadPart(StampOffset(playerNumber), kStampSize);
  file.Close();
  return StampValue(bytes);
}

void WriteDayStampUnderCallersLock(const std::string& programDir, int playerNumber, DayNumber day) {
  WriteAt(DayStampPath(programDir), StampOffset(playerNumber), StampBytes(day));
}

std::optional<std::vector<DayNumber>> ReadEveryDayStamp(const std::string& programDir,
                                                        int players) {
  const std::size_t count = players > 0 ? static_cast<std::size_t>(players) : 0;
  const std::optional<std::string> bytes =
      ReadFilePart(DayStampPath(programDir), 0, count * kStampSize);
  if (!bytes) return std::nullopt;
  std::vector<DayNumber> stamps(count, 0);
  const std::string_view all(*bytes);
  // Stops at the end of what was read, since substr throws for a start beyond it. The stamps not
  // reached keep their 0.
  for (std::size_t i = 0; i < count && i * kStampSize < all.size(); ++i)
    stamps[i] = StampValue(all.substr(i * kStampSize, kStampSize));
  return stamps;
}

// Members are set up in the order the class declares them: the offset may throw before there is a
// lock, and the lock is held before file_ is made.
LockedDayStamp::LockedDayStamp(FileUser& user, const std::string& programDir, int playerNumber)
    : path_(DayStampPath(programDir)),
      offset_(StampOffset(playerNumber)),
      lock_(LockFile(user, path_)),
      file_(path_) {}

DayNumber LockedDayStamp::Read() const { return StampValue(file_.ReadPart(offset_, kStampSize)); }

void LockedDayStamp::Write(DayNumber day) const { file_.WriteAt(offset_, StampBytes(day)); }

void LockedDayStamp::Sync() const { file_.Sync(); }

void LockedDayStamp::Release() {
  // Closed before the lock goes, so a failing close is still this unit's.
  file_.Close();
  UnlockFile(lock_);
}

void CreateDayStamps(const std::string& programDir) {
  std::string records;
  for (int i = 0; i < kInstalledStamps; ++i) records += StampBytes(kInstallDay);
  // Overwrites the first 2000 bytes and leaves any later records as they were.
  WriteAt(DayStampPath(programDir), 0, records);
}

}  // namespace yulden
