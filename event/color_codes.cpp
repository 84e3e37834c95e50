#include "event/color_codes.h"

#include <string>

#include "base/text.h"
#include "door/door.h"
#include "hostfiles/back_quote_codes.h"

namespace yulden {

int ColorCodeColor(char selector) {
  if (selector >= '1' && selector <= '9') return selector - '0';
  switch (selector) {
    case '0':
      return 10;
    case '!':
      return 11;
    case '@':
      return 12;
    case '#':
      return 13;
    case '$':
      return 14;
    case '%':
      return 15;
    default:
      return -1;
  }
}

void PrintColorCoded(Door& door, std::string_view text) {
  // Names come from files: the codes are read as they stand, and control
  // characters are dropped only where they would reach a screen.
  int foreground = 0;
  ReadBackQuoteCodes(
      text,
      [&door](std::string_view plain) {
        const std::string shown = WithoutControls(plain);
        if (!shown.empty()) door.PrintText(shown);
      },
      [&door, &foreground](char selector) {
        const int color = ColorCodeColor(selector);
        if (color > 0) foreground = color;
        // An unlisted selector selects the last valid colour again, or nothing.
        if (foreground > 0) door.SetColor(foreground, 0);
      });
}

void StripColorCodes(std::string_view text, std::string& result) {
  ReadBackQuoteCodes(
      text, [&result](std::string_view plain) { result.append(plain); }, [](char) {});
}

}  // namespace yulden
