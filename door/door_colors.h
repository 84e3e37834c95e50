#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace yulden {

// The 89 printable keys, then backspace and carriage return.
extern const std::string_view DefaultKeySet;

// Colour pair of a door colour code's selector (the character after a 3).
std::pair<int, int> DoorColorPair(char selector);
// The text without its door colour codes (each 3 and the character after it).
std::string StripDoorCodes(std::string_view text);
// The text after as many blanks as centre it on an 80-column row.
std::string CenterText(std::string_view text);

}  // namespace yulden
