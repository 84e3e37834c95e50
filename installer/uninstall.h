#pragma once

#include <string>

namespace yulden {

class Door;
class FileUser;

// Takes the program out of LORD's module registry and, when asked, erases
// its day stamps and its own file. Local screen and keyboard only.
void Uninstall(Door& door, FileUser& files, const std::string& programDir,
               const std::string& programFile);

}  // namespace yulden
