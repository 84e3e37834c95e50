#pragma once

#include <string>
#include <vector>

#include "base/text.h"

namespace yulden {

inline constexpr const char* kRegistryComment = ";Legend of the Red Dragon 3rd party data file";

struct RegistryEntry {
  std::string commandLine;  // programDir + program file + " *"
  std::string title;
};

std::string RegistryPath(const std::string& programDir);
RegistryEntry MakeRegistryEntry(const std::string& programDir, const std::string& programFile);

// The whole file, line by line without line ends; a Ctrl-Z that ends the
// file (DOS's end-of-file mark) is no part of it.
Lines ReadRegistry(const std::string& path);
void DropEmptyLines(Lines& lines);
bool IsInstalled(const Lines& lines, const RegistryEntry& entry);
// Removes the first command line of the entry and the title line after it
// (only the command line when it is the last line).
void RemoveEntry(Lines& lines, const RegistryEntry& entry);
// Replaces the file by the lines, through a rename.
void WriteRegistry(const std::string& path, const Lines& lines);
void CreateRegistry(const std::string& path);

}  // namespace yulden
