/*
 * Builds the text that names a directory and puts it on the screen above a question, working out
 * beforehand how many rows it fills.
 */
#include "installer/directory_line.h"

#include <algorithm>

#include "base/text.h"
#include "door/direct_screen.h"

namespace yulden {
namespace {
constexpr int kColumns = 80;
}

std::string DirectoryLine(const std::string& programDir) {
  return "Directory: " + VisibleControls(programDir);
}

void ShowDirectoryAbove(DirectScreen& screen, const std::string& programDir, int questionRow,
                        int firstFreeRow) {
  const std::string line = DirectoryLine(programDir);
  // Rounded up: 83 characters give (83 + 79) / 80 = 2 rows.
  const int rows = std::max<int>(1, static_cast<int>((line.size() + kColumns - 1) / kColumns));
  screen.MoveTo(std::max(firstFreeRow, questionRow - rows), 1);
  screen.Print(line);
}

}  // namespace yulden
