/*
 * Pins the exact bytes of the colour and cursor sequences. The expected strings are literals, not
 * computed, so a change in attribute order or colour mapping fails a row. Both colour tables hold
 * grey on black, where the builders differ: one gives the bare reset, the other spells out both
 * colours.
 */
#include "platform/ansi.h"

#include <gtest/gtest.h>

namespace yulden {
namespace {

// Bright comes before blink, and both before the colours: 31 is 16 + 8 + 7, so 1 and 5 precede 37.
TEST(AnsiColorSequence, LiteralSequences) {
  const struct {
    int fg, bg;
    const char* sequence;
  } cases[] = {
      // Grey on black and black on grey have their own short forms.
      {7, 0, "\x1b[0m"},
      {0, 7, "\x1b[0;7m"},
      // Each palette colour as a foreground and as a background.
      {0, 0, "\x1b[0;30;40m"},
      {1, 0, "\x1b[0;34;40m"},
      {2, 0, "\x1b[0;32;40m"},
      {3, 0, "\x1b[0;36;40m"},
      {4, 0, "\x1b[0;31;40m"},
      {5, 0, "\x1b[0;35;40m"},
      {6, 0, "\x1b[0;33;40m"},
      {7, 1, "\x1b[0;37;44m"},
      {7, 2, "\x1b[0;37;42m"},
      {7, 3, "\x1b[0;37;46m"},
      {7, 4, "\x1b[0;37;41m"},
      {7, 5, "\x1b[0;37;45m"},
      {7, 6, "\x1b[0;37;43m"},
      {1, 7, "\x1b[0;34;47m"},
      // Bright, blinking, and both.
      {8, 0, "\x1b[0;1;30;40m"},
      {12, 0, "\x1b[0;1;31;40m"},
      {14, 0, "\x1b[0;1;33;40m"},
      {15, 1, "\x1b[0;1;37;44m"},
      {15, 7, "\x1b[0;1;37;47m"},
      {16, 0, "\x1b[0;5;30;40m"},
      {16, 7, "\x1b[0;5;30;47m"},
      {23, 0, "\x1b[0;5;37;40m"},
      {20, 2, "\x1b[0;5;31;42m"},
      {28, 0, "\x1b[0;1;5;31;40m"},
      {31, 7, "\x1b[0;1;5;37;47m"},
      // Out of range: no sequence at all.
      {32, 0, ""},
      {7, 8, ""},
      {-1, 0, ""},
      {0, -1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnsiColorSequence(c.fg, c.bg), c.sequence) << c.fg << "," << c.bg;
}

// Black on grey gets no reverse video here but plain 30;47. Backgrounds run to 15, so 16 is the
// first one refused.
TEST(AnsiFullColorSequence, SpellsOutEveryAttribute) {
  const struct {
    int fg, bg;
    const char* sequence;
  } cases[] = {
      {7, 0, "\x1b[0;37;40m"},
      {0, 7, "\x1b[0;30;47m"},
      {12, 0, "\x1b[0;1;31;40m"},
      {28, 0, "\x1b[0;1;5;31;40m"},
      {17, 0, "\x1b[0;5;34;40m"},
      {15, 1, "\x1b[0;1;37;44m"},
      {6, 3, "\x1b[0;33;46m"},
      {2, 6, "\x1b[0;32;43m"},
      // Backgrounds 8 to 15 are the bright ones.
      {0, 13, "\x1b[0;30;105m"},
      {14, 8, "\x1b[0;1;33;100m"},
      {11, 15, "\x1b[0;1;36;107m"},
      {32, 0, ""},
      {7, 16, ""},
      {-1, 0, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AnsiFullColorSequence(c.fg, c.bg), c.sequence) << c.fg << "," << c.bg;
}

// Numbers are written as given, without clamping: column 0 stays 0 although columns count from 1.
TEST(AnsiCursorTo, RowThenColumnInDecimal) {
  EXPECT_EQ(AnsiCursorTo(5, 12), "\x1b[5;12H");
  EXPECT_EQ(AnsiCursorTo(25, 1), "\x1b[25;1H");
  EXPECT_EQ(AnsiCursorTo(2, 0), "\x1b[2;0H");
}

}  // namespace
}  // namespace yulden
