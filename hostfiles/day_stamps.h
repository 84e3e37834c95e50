#pragma once

#include <cstdint>
#include <string>

namespace yulden {

class Clock;
class Door;

// Days since 30 December 1899.
using DayNumber = std::int32_t;

inline constexpr DayNumber kInstallDay = 35065;  // 1 January 1996

// Throws std::runtime_error for a date outside the years 1753 to 2078.
DayNumber DayNumberOf(int year, int month, int day);
// Today from the clock's date text (mm-dd-yyyy).
DayNumber TodayDayNumber(Clock& clock);

// YULDEN.DTE in programDir: one little-endian 32-bit stamp per player.
std::string DayStampPath(const std::string& programDir);
DayNumber ReadDayStamp(Door& door, const std::string& programDir, int playerNumber);
void WriteDayStamp(Door& door, const std::string& programDir, int playerNumber,
                   DayNumber day);
void CreateDayStamps(const std::string& programDir);

}  // namespace yulden
