#include "event/color_codes.h"

#include <string>

#include "door/door.h"
#include "base/text.h"

namespace yulden {

namespace {
constexpr char kBackQuote = '`';
}

int ColorCodeColor(char selector) {
  if (selector >= '1' && selector <= '9') return selector - '0';
  switch (selector) {
    case '0': return 10;
    case '!': return 11;
    case '@': return 12;
    case '#': return 13;
    case '$': return 14;
    case '%': return 15;
    default: return -1;
  }
}

void PrintColorCoded(Door& door, std::string_view text) {
  // Names come from files: the codes are read as they stand, and control
  // characters are dropped only where they would reach a screen.
  if (text.find(kBackQuote) == std::string_view::npos) {
    door.PrintText(WithoutControls(text));
    return;
  }
  int foreground = 0;
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] != kBackQuote) {
      const std::string shown = WithoutControls(text.substr(i, 1));
      if (!shown.empty()) door.PrintText(shown);
      continue;
    }
    ++i;
    if (i >= length) break;  // a lone back-quote at the end selects nothing
    int color = ColorCodeColor(text[i]);
    if (color > 0) foreground = color;
    // An unlisted selector selects the last valid colour again, or nothing.
    if (foreground > 0) door.SetColor(foreground, 0);
  }
}

void StripColorCodes(std::string_view text, std::string& result) {
  const std::size_t length = text.size();
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == kBackQuote) {
      ++i;  // the selector goes with it
      continue;
    }
    result.push_back(text[i]);
  }
}

}  // namespace yulden
