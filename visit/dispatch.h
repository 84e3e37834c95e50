#pragma once

#include <string>
#include <string_view>

namespace yulden {

// What a run is, each mode named after what it runs: the usage screen, the
// installer's two, the VISITS listing, a player's visit.
enum class Mode { Usage, Install, Uninstall, VisitsListing, Visit };

// What a sysop types first at a shell: answered in plain text on standard
// output before the door opens, so no BBS command line ever meets them.
enum class ShellRequest { None, Help, Version };

struct Dispatch {
  Mode mode = Mode::Usage;
  std::string dropFileName;  // for a visit; empty when the line names no node
};

// The command tail (the text after the program's name) to a mode.
Dispatch DispatchCommand(std::string_view commandTail, const std::string& programDir);

// Who the run is in the system log: "node 3" for a visit on node 3 (its drop
// file's digit), "INSTALL", "UNINSTALL", "VISITS"; empty for the usage
// screen.
std::string RunSource(const Dispatch& dispatch);

// Help or Version only for exactly one argument, "--help" or "--version";
// every other command line goes to the dispatch.
ShellRequest ShellRequestFromArgs(int argc, char** argv);

// The command tail as DOS would have handed it over: the arguments joined
// with blanks, after a leading blank; empty when there are none.
std::string CommandTailFromArgs(int argc, char** argv);

}  // namespace yulden
