#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace yulden {

// The node's drop file (INFO.0 to INFO.9) as LORD writes it.
struct DropInfo {
  std::int16_t playerNumber = 0;
  std::int16_t graphicsMode = 0;
  std::string minutesLeft;  // text; its numeric value times 60 is the limit
  std::string playerName;   // with LORD colour codes
  std::string firstName;
  std::string lastName;
  std::string commPort;  // text; shown as it is, its value is the port
  std::int32_t baudRate = 0;
  std::string commMethod;
};

// The time limit in seconds: minutesLeft's numeric value times 60, rounded.
std::int32_t TimeLimitSeconds(const DropInfo& info);
// Numeric value of a text as the drop file's readers take it: a decimal
// number with an optional fraction; text that is no number counts as 0.
double NumericValue(std::string_view text);

// The port number that a commPort text names: its numeric value, rounded
// (a decimal number, with a fraction or an exponent if need be, blanks
// around it allowed). Throws std::runtime_error naming the text when it is
// no number or lies outside 0 to 2147483647.
int CommPortNumber(std::string_view commPort);

// Reads the 14 values of a drop file's contents. Throws std::runtime_error
// when fewer than 14 values are there or a number field is no number.
DropInfo ParseDropFile(std::string_view contents);
// Reads the file in one look (its first 8 KiB: 14 values never need more)
// and parses it; an empty file is removed, as LORD's test for a file does,
// and is a fault like a missing one.
DropInfo ReadDropFile(const std::string& path);

}  // namespace yulden
