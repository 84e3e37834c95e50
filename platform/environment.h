#pragma once

#include <optional>
#include <string>

#include "platform/cp437.h"

namespace yulden {

// What the program asks of its surroundings when it starts: environment
// variables, the machine's name, the current directory and the files by
// which it was started. Tests give a FakeEnvironment.
class Environment {
 public:
  virtual ~Environment() = default;

  // The variable's value; nothing when it is not set.
  virtual std::optional<std::string> Variable(const std::string& name) = 0;
  // The machine's host name; "" when it has none.
  virtual std::string HostName() = 0;
  // The current directory; "/" when it cannot be told.
  virtual std::string CurrentDir() = 0;
  // A regular file that the program may execute.
  virtual bool IsExecutableFile(const std::string& path) = 0;
  // The running program's file as the system records it (/proc/self/exe);
  // "" when it cannot be told.
  virtual std::string RunningProgramPath() = 0;
};

// The real process: getenv, gethostname, getcwd, stat and access, readlink.
Environment& SystemEnvironment();

struct ProgramLocation {
  std::string dir;   // ends in "/"
  std::string file;  // the program's own file name
};

// From argv[0] made absolute (or found on PATH), not resolved through
// symbolic links, so that a link placed in the LORD directory works; the
// running program's file only when that fails.
ProgramLocation FindProgramLocation(Environment& env, const char* argv0);

// Whether the local screen takes UTF-8, told as terminal programs tell it:
// the first of LC_ALL, LC_CTYPE and LANG that is set and not empty names the
// character set, and "UTF-8" or "utf8" in it, in any letter case, means
// UTF-8. Whether that locale is installed does not matter.
bool LocalScreenIsUtf8(Environment& env);

// The caller's character set from YULDEN_CHARSET: "cp437", "utf-8" (or
// "utf8") and "auto", in any letter case; unset or empty is code page 437.
// Any other value is code page 437 too, and is kept in `unknown` so that the
// run can log it.
struct CallerCharsetSetting {
  CallerCharset charset = CallerCharset::kCp437;
  std::string unknown;
};
CallerCharsetSetting CallerCharsetFrom(Environment& env);

// Who negotiates telnet on a socket line, from YULDEN_TELNET: unset or
// empty, the BBS has (the door sends no telnet commands); "negotiate", in any
// letter case, the door does itself, for a board that is only a script. Any
// other value is as unset, and is kept in `unknown` so that the run can log
// it.
struct TelnetSetting {
  bool doorNegotiates = false;
  std::string unknown;
};
TelnetSetting TelnetSettingFrom(Environment& env);

// The BBS name of the farewell line: YULDEN_BBS_NAME, or the host name when
// it is unset or empty.
std::string BbsName(Environment& env);

}  // namespace yulden
