/*
 * Supplies the fixed texts of runs that pay no visit. The notice is drawn straight on the local
 * screen, line by line from a table of row numbers, while the help and version texts are returned
 * as strings and left to the caller to output. None of them keeps state between calls.
 */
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
  // The table's rows must rise, because the loop can move the cursor down but not back up. After
  // the text on row 1 the counter stands at 2, so the entry for row 5 first gets three empty lines
  // (rows 2, 3 and 4). The last step counts the line that PrintLine has just ended.
  for (const Line& line : kLines) {
    for (; row < line.row; ++row) screen.NewLine();
    screen.PrintLine(line.text);
    ++row;
  }
}

// Keep each line within 79 printable ASCII characters and end the text with a newline: the unit
// test checks this, and that every mode is still named.
std::string HelpText() {
  return "Usage: yulden NODE | LOCAL | INSTALL | UNINSTALL\n"
         "       yulden VISITS\n"
         "       yulden --help | --version\n"
         "\n"
         "YULDEN is a once-a-day holiday event for the BBS door game LORD. Copy the\n"
         "program file into the LORD directory (or link it there); every file it uses\n"
         "is found beside it.\n"
         "\n"
         "  NODE       a player's visit on node NODE (0 to 9), as LORD starts it:\n"
         "             the drop file INFO.NODE is read (the last character counts)\n"
         "  LOCAL      a visit at this keyboard, from the drop file INFO.0\n"
         "  INSTALL    add YULDEN to LORD's Other Places (3rdparty.dat) and create\n"
         "             YULDEN.DTE; the answers may be piped in\n"
         "  UNINSTALL  take YULDEN out of 3rdparty.dat and, if you say so, erase\n"
         "             YULDEN.DTE and the program file\n"
         "  VISITS     list the players with the day of their last visit, today's\n"
         "             first (read only)\n"
         "  --help     this text\n"
         "  --version  the version\n"
         "\n"
         "Faults never show on the screens: each adds one line to DEBUG.MUL in the\n"
         "current directory and to the system log. The exit status is always 0.\n"
         "See yulden(1).\n";
}

// The view is copied into a std::string first, since operator+ on strings takes no string_view
// before C++26.
std::string VersionLine(std::string_view version) {
  return "yulden " + std::string(version) + "\n";
}

}  // namespace yulden
