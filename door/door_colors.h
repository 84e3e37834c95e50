#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace yulden {

// The 89 printable keys, then backspace and carriage return.
extern const std::string_view DefaultKeySet;

// Colour pair of a door colour code's selector (the character after a 3).
std::pair<int, int> DoorColorPair(char selector);
// Reads `text` as the door prints it: each 3 and the character after it (its
// selector, which may be a 3 itself) is a door colour code, given to
// `code`; the runs between them go to `plain`. A lone 3 at the end is
// dropped.
void ReadDoorCodes(std::string_view text, const std::function<void(std::string_view)>& plain,
                   const std::function<void(char)>& code);
// The text without its door colour codes, as ReadDoorCodes reads them.
std::string StripDoorCodes(std::string_view text);
// The text after as many blanks as centre it on an 80-column row.
std::string CenterText(std::string_view text);

}  // namespace yulden
