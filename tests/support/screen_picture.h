#pragma once

#include <string>
#include <string_view>

#include "tests/support/vterm_screen.h"

namespace yulden::e2e {

// A whole screen as a golden picture, checked in beside a test and compared
// whole. Four lines a row, each cell one character between bars:
//   "row  7 text  |...|"  the cells' characters (code-page-437 glyphs, UTF-8)
//   "row  7 fg    |...|"  their foregrounds, one hex digit each (0-f)
//   "row  7 bg    |...|"  their backgrounds, the same way
//   "row  7 blink |...|"  '*' where a cell blinks, else a blank
// A picture file may begin with lines that start with '#', which say what
// it shows; they are no part of it.
std::string ScreenPicture(const VtermScreen& screen);

// The lines in which a drawn picture differs from a picture file's, each
// with what both hold; "" when it holds exactly that picture.
std::string PictureDifference(std::string_view pictureFile, std::string_view drawn);

}  // namespace yulden::e2e
