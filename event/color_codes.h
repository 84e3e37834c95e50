#pragma once

#include <string>
#include <string_view>

namespace yulden {

class Door;

// Colour of a LORD colour-code selector (the character after a back-quote),
// or -1 when it selects none.
int ColorCodeColor(char selector);
// Prints text through the door, each back-quote code a colour change.
void PrintColorCoded(Door& door, std::string_view text);
// Appends text without its back-quote codes to result.
void StripColorCodes(std::string_view text, std::string& result);

}  // namespace yulden
