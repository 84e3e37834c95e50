#pragma once

#include <string>
#include <string_view>

namespace yulden {

class DirectScreen;

// The screen of a run without command-line text, on the local screen.
void UsageScreen(DirectScreen& screen);

// `yulden --help`: plain text lines (no escape sequences) for a shell.
std::string HelpText();
// `yulden --version`: "yulden <version>" and a line end.
std::string VersionLine(std::string_view version);

}  // namespace yulden
