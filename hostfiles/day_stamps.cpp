/*
 * Keeps one day number per player in a file of 4-byte records, placed by player number. Dates
 * become day counts, and these become little-endian bytes and back. ReadDayStamp locks the file
 * around its one read, while HeldDayStamp keeps both lock and file from construction on, for Read,
 * Write and Sync in that order, until Release.
 */
#include "hostfiles/day_stamps.h"

#include <stdexcept>

#include "platform/clock.h"
#include "hostfiles/file_lock.h"
#include "hostfiles/lord_dir.h"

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
  // January and February count as months of the year before, which puts the leap day last and
  // spares the month formula a leap test.
  y -= m <= 2;
  long long era = y / 400;
  long long yoe = y - era * 400;
  // March counts as month 0. For 30 December: (153 * 9 + 2) / 5 = 275 days before the month, plus
  // 30 - 1, gives 304.
  long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

std::string StampBytes(DayNumber day) {
  auto v = static_cast<std::uint32_t>(day);
  std::string bytes(kStampSize, '\0');
  // Lowest byte first: 35065 is 0x88F9 and is stored as F9 88 00 00.
  for (int i = 0; i < kStampSize; ++i) bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return bytes;
}

// A record past the file's end, or cut short by it, belongs to no visit
// yet: 0.
DayNumber StampValue(std::string_view bytes) {
  if (bytes.size() < kStampSize) return 0;
  std::uint32_t v = 0;
  // The unsigned char cast keeps a byte such as F9 from being sign-extended over the bytes already
  // gathered.
  for (int i = kStampSize - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<DayNumber>(v);
}

// Player 3 starts at byte 12. A negative number, such as that of a made-up friend, throws instead
// of giving an offset before the file's start.
long long StampOffset(int playerNumber) {
  if (playerNumber < 0)
    throw std::runtime_error("player number " + std::to_string(playerNumber) +
                             " has no day stamp");
  return static_cast<long long>(playerNumber) * kStampSize;
}

}  // namespace

DayNumber DayNumberOf(int year, int month, int day) {
  // The month must be checked before DaysInMonth, which uses it as an array index.
  if (year < 1753 || year > 2078 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(year, month))
    throw std::runtime_error("the date " + std::to_string(month) + "-" + std::to_string(day) +
                             "-" + std::to_string(year) + " has no day number");
  // Both counts share one origin, which cancels out: 30 December 1899 gives 0 and 1 January 1900
  // gives 2.
  return static_cast<DayNumber>(DaysFromCivil(year, month, day) - DaysFromCivil(1899, 12, 30));
}

DayNumber TodayDayNumber(Clock& clock) {
  const LocalDateTime now = clock.LocalNow();
  return DayNumberOf(now.year, now.month, now.day);
}

std::string DayStampPath(const std::string& programDir) { return programDir + "YULDEN.DTE"; }

DayNumber ReadDayStamp(FileUser& user, const std::string& programDir, int playerNumber) {
  // Worked out before locking, so a bad player number throws with no lock taken.
  long long offset = StampOffset(playerNumber);
  std::string path = DayStampPath(programDir);
  FileLock lock = LockFile(user, path);
  std::string bytes = ReadOwnRecord(path, offset, kStampSize);
  UnlockFile(lock);
  return StampValue(bytes);
}

DayNumber ReadDayStampHeld(const std::string& programDir, int playerNumber) {
  OwnFile file(DayStampPath(programDir));
  const std::string bytes = file.ReadPart(StampOffset(playerNumber), kStampSize);
  file.Close();
  return StampValue(bytes);
}

void WriteDayStampHeld(const std::string& programDir, int playerNumber, DayNumber day) {
  WriteAt(DayStampPath(programDir), StampOffset(playerNumber), StampBytes(day));
}

// Members are initialised in the order the class declares them: the path must come before the lock
// and the file that use it.
HeldDayStamp::HeldDayStamp(FileUser& user, const std::string& programDir, int playerNumber)
    : path_(DayStampPath(programDir)),
      offset_(StampOffset(playerNumber)),
      lock_(LockFile(user, path_)),
      file_(path_) {}

DayNumber HeldDayStamp::Read() const {
  return StampValue(file_.ReadPart(offset_, kStampSize));
}

void HeldDayStamp::Write(DayNumber day) const { file_.WriteAt(offset_, StampBytes(day)); }

void HeldDayStamp::Sync() const { file_.Sync(); }

void HeldDayStamp::Release() {
  // Closed before the lock goes, so a failing close is still this unit's.
  file_.Close();
  UnlockFile(lock_);
}

// Builds 500 * 4 = 2000 bytes in memory and writes them in one call, covering players 0 to 499. A
// later player reads as 0 until stamped.
void CreateDayStamps(const std::string& programDir) {
  std::string records;
  for (int i = 0; i < kInstalledStamps; ++i) records += StampBytes(kInstallDay);
  WriteAt(DayStampPath(programDir), 0, records);
}

}  // namespace yulden
