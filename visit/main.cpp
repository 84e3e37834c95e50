// YULDEN: the program's entry. Decides the run's mode from the command line
// and is the one place that catches the end of the run and every fault.
#include <cstdio>
#include <exception>
#include <string>

#include "base/random.h"
#include "door/door.h"
#include "door/program_end.h"
#include "event/run_context.h"
#include "hostfiles/door_file_user.h"
#include "hostfiles/run_files.h"
#include "installer/install.h"
#include "installer/uninstall.h"
#include "platform/clock.h"
#include "platform/diagnostic_log.h"
#include "platform/environment.h"
#include "platform/line_factory.h"
#include "platform/local_terminal.h"
#include "platform/signals.h"
#include "visit/dispatch.h"
#include "visit/usage_screen.h"
#include "visit/visit.h"
#include "visit/visits_listing.h"

namespace yulden {
namespace {

// `held` is what the run holds of LORD's files; `shellText` is what goes to
// standard output as plain text once the door is closed (the VISITS
// listing).
void Run(Door& door, RunFiles& held, const std::string& commandTail, const char* argv0,
         std::string& shellText) {
  Clock& clock = door.GetClock();
  Environment& env = SystemEnvironment();
  ProgramLocation program = FindProgramLocation(env, argv0);
  Dispatch dispatch = DispatchCommand(commandTail, program.dir);
  SetDiagnosticSource(RunSource(dispatch));
  // LORD's files reach the run over the door, in every mode that uses them.
  DoorFileUser files(door, held);
  // The listing is plain text for the shell; every other mode starts on a
  // clear local screen.
  if (dispatch.mode != Mode::VisitsListing) door.Direct().Clear();

  switch (dispatch.mode) {
    case Mode::VisitsListing:
      // Read only: no lock is taken and nothing another run left is finished.
      shellText = VisitsListing(clock, program.dir, LocalScreenIsUtf8(env));
      return;
    case Mode::Usage:
      UsageScreen(door.Direct());
      return;
    case Mode::Uninstall:
      Uninstall(door, files, program.dir, program.file);
      return;
    case Mode::Install:
      Install(door, files, program.dir, program.file);
      return;
    case Mode::Visit: {
      Random random(static_cast<std::uint32_t>(SecondsSinceMidnight(clock.LocalNow())));
      // A character set the program does not know leaves the caller on code
      // page 437, and the sysop is told why.
      const CallerCharsetSetting charset = CallerCharsetFrom(env);
      if (!charset.unknown.empty()) {
        door.AppendDiagnostic("YULDEN_CHARSET \"" + charset.unknown.substr(0, 40) +
                              "\" is not known: the caller gets code page 437");
      }
      door.SetCallerCharset(charset.charset);
      const TelnetSetting telnet = TelnetSettingFrom(env);
      if (!telnet.unknown.empty()) {
        door.AppendDiagnostic("YULDEN_TELNET \"" + telnet.unknown.substr(0, 40) +
                              "\" is not known: the BBS is taken to have negotiated");
      }
      RunContext run{door, files, random, program.dir, program.file, BbsName(env), {},
                     {},   {},    {},     {}};
      Visit(run, dispatch.dropFileName);
      return;
    }
  }
}

// Every fault that nothing else handled: one line naming it in DEBUG.MUL,
// nothing on either screen, and the door shut.
void ErrorTrap(Door& door, const char* fault) {
  door.AppendDiagnostic(fault);
  door.Shutdown();
}

}  // namespace
}  // namespace yulden

#ifndef YULDEN_VERSION
#define YULDEN_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  using namespace yulden;
  // Answered before anything else: no screen is cleared, no door opens, no
  // DEBUG.MUL is written.
  switch (ShellRequestFromArgs(argc, argv)) {
    case ShellRequest::Help:
      std::fputs(HelpText().c_str(), stdout);
      return 0;
    case ShellRequest::Version:
      std::fputs(VersionLine(YULDEN_VERSION).c_str(), stdout);
      return 0;
    case ShellRequest::None:
      break;
  }
  // Kept past the door, the error trap and the shell's text, to the
  // program's end on every path that gets there: the run's parts of
  // YULDEN.DTJ are freed last, their kernel locks with them (a part with a
  // pay-out pending stays).
  RunFiles held;
  std::string commandTail = CommandTailFromArgs(argc, argv);
  std::unique_ptr<LocalTerminal> terminal =
      MakeStdioTerminal(LocalScreenIsUtf8(SystemEnvironment()));
  InstallSignalHandlers();
  Clock& clock = SystemClock();
  std::string shellText;
  {
    Door door(*terminal, clock,
              DefaultLineFactory(clock, TelnetSettingFrom(SystemEnvironment()).doorNegotiates));
    try {
      Run(door, held, commandTail, argc > 0 ? argv[0] : nullptr, shellText);
      door.Shutdown();
    } catch (const ProgramEnd&) {
    } catch (const std::exception& fault) {
      ErrorTrap(door, fault.what());
    } catch (...) {
      ErrorTrap(door, "Unknown fault");
    }
  }
  terminal->Restore();
  if (!shellText.empty()) {
    std::fputs(shellText.c_str(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
