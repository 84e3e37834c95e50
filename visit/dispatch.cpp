/*
 * Works out from the command line what a run is. The arguments are joined into one tail, which is
 * searched for keywords and a closing digit; the mode and drop file name found there also give the
 * run's name in the log.
 */
#include "visit/dispatch.h"

#include "base/text.h"

namespace yulden {

Dispatch DispatchCommand(std::string_view commandTail, const std::string& programDir) {
  std::string upper = UpperAscii(commandTail);
  if (upper.empty()) return {Mode::Usage, ""};
  // Tested before INSTALL, which it contains; the other order would install.
  if (upper.find("UNINSTALL") != std::string::npos) return {Mode::Uninstall, ""};
  if (upper.find("INSTALL") != std::string::npos) return {Mode::Install, ""};
  if (upper.find("VISITS") != std::string::npos) return {Mode::VisitsListing, ""};

  Dispatch visit{Mode::Visit, ""};
  if (upper.find("LOCAL") != std::string::npos) visit.dropFileName = programDir + "INFO.0";
  std::string trimmed = TrimText(upper);
  // Only the last character counts, so " NODE12" gives INFO.2, and " LOCAL 5" replaces INFO.0 with
  // INFO.5.
  if (!trimmed.empty() && trimmed.back() >= '0' && trimmed.back() <= '9')
    visit.dropFileName = programDir + "INFO." + trimmed.back();
  return visit;
}

std::string RunSource(const Dispatch& dispatch) {
  switch (dispatch.mode) {
    case Mode::Usage:
      return "";
    case Mode::Install:
      return "INSTALL";
    case Mode::Uninstall:
      return "UNINSTALL";
    case Mode::VisitsListing:
      return "VISITS";
    case Mode::Visit:
      break;
  }
  if (dispatch.dropFileName.empty()) return "node ?";
  return std::string("node ").append(1, dispatch.dropFileName.back());
}

ShellRequest ShellRequestFromArgs(int argc, char** argv) {
  if (argc != 2 || argv[1] == nullptr) return ShellRequest::None;
  const std::string_view arg = argv[1];
  if (arg == "--help") return ShellRequest::Help;
  if (arg == "--version") return ShellRequest::Version;
  return ShellRequest::None;
}

std::string CommandTailFromArgs(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    // Even an empty argument adds its blank, which makes the run a visit, not the usage screen.
    tail += ' ';
    tail += argv[i];
  }
  // DOS hands over at most 127 characters.
  if (tail.size() > 127) tail.resize(127);
  return tail;
}

}  // namespace yulden
