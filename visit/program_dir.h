#pragma once

#include <string>

namespace yulden {

struct ProgramLocation {
  std::string dir;   // ends in "/"
  std::string file;  // the program's own file name
};

// From argv[0] made absolute (or found on PATH), not resolved through
// symbolic links; /proc/self/exe only when that fails.
ProgramLocation FindProgramLocation(const char* argv0);

}  // namespace yulden
