#pragma once

#include <string>

namespace yulden {

class Door;
class FileUser;

// Adds the program to LORD's module registry, announces it in the news and
// creates the day stamps. Local screen and keyboard only.
void Install(Door& door, FileUser& files, const std::string& programDir,
             const std::string& programFile);

}  // namespace yulden
