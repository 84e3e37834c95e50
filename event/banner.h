#pragma once

#include <string>

namespace yulden {

struct RunContext;
struct DropInfo;
class DirectScreen;

// The local-only status text of row 25, from column 2.
std::string StatusText(const DropInfo& drop, const std::string& plainName);
// Row 25 of the local screen: caller, player, port and speed.
void DrawStatusLine(DirectScreen& screen, const DropInfo& drop, const std::string& plainName);
// Cleared screen, the title on row 1, the rule on row 2, the status line;
// leaves the cursor at (4, 1) in green.
void DrawBanner(RunContext& run);

}  // namespace yulden
