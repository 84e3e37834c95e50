#include "visit/usage_screen.h"

#include "door/direct_screen.h"

namespace yulden {

void UsageScreen(DirectScreen& screen) {
  struct Line {
    int row;
    const char* text;
  };
  static constexpr Line kLines[] = {
      {1, "YULDEN - ver 01 (Christmas 2001)  compiled December, 2001"},
      {5, "YULDEN can't be run from the command line..(other than to install,"},
      {6, "uninstall)"},
      {8, "To install it, copy YULDEN.EXE to your LORD directory, and type"},
      {9, "YULDEN INSTALL <ENTER>"},
      {11, "YULDEN will then be controlled automagically by LORD."},
      {13, "When it's time to remove YULDEN, type YULDEN UNINSTALL <ENTER>"},
  };
  // Start-up has cleared the screen: the cursor stands at row 1.
  int row = 1;
  for (const Line& line : kLines) {
    for (; row < line.row; ++row) screen.NewLine();
    screen.PrintLine(line.text);
    ++row;
  }
}

}  // namespace yulden
