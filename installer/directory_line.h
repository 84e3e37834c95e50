#pragma once

#include <string>

namespace yulden {

class DirectScreen;

// The line shown right above each of the installer's questions, naming the
// directory the answer is about: the program's own, which is not LORD's
// when the copy that runs lies elsewhere (found on PATH). Control
// characters in the name are written visibly.
std::string DirectoryLine(const std::string& programDir);

// Shows the line so that it ends on the row above `questionRow`, starting no
// higher than `firstFreeRow` (a long name takes more than one row of 80
// columns).
void ShowDirectoryAbove(DirectScreen& screen, const std::string& programDir, int questionRow,
                        int firstFreeRow);

}  // namespace yulden
