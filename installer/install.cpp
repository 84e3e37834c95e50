#include "installer/install.h"

#include "door/door.h"
#include "hostfiles/day_stamps.h"
#include "hostfiles/file_lock.h"
#include "hostfiles/file_user.h"
#include "hostfiles/news_mail.h"
#include "hostfiles/payout_journal.h"
#include "hostfiles/registry.h"
#include "installer/directory_line.h"
#include "installer/yes_no_key.h"
#include "platform/case_blind_lookup.h"
#include "platform/file_read.h"

namespace yulden {

namespace {

// The two lines that tell every player about the new module: FANTASTIC! and
// 'Tis the Yulden.... in colours.
const Lines kAnnouncement = {
    "  `@F`0A`$N`9T`@A`0S`$T`9I`@C`0!",
    "  `@T`0i`$s `9T`@h`0e `$Y`9u`@l`0d`$e`9n`@.`0.`$.`9.",
};

void PrintLines(DirectScreen& screen, std::initializer_list<const char*> lines) {
  for (const char* line : lines) screen.PrintLine(line);
}

// A registry of at least one byte; an empty one counts as missing, and is
// left as it is until the sysop has said to create one.
bool RegistryThere(const std::string& registryName) {
  return FileSize(LocatePath(registryName)).value_or(0) > 0;
}

// Asks whether to create a missing registry, naming the directory. True
// once it exists; on N nothing has been written.
bool OfferToCreateRegistry(Door& door, const std::string& programDir,
                           const std::string& registryPath) {
  DirectScreen& screen = door.Direct();
  PrintLines(screen,
             {"A possible error has been detected.....", "The LORD file 3RDPARTY.DAT is missing...",
              "(YULDEN must be run from the same directory as Lord!)", ""});
  screen.PrintLine(DirectoryLine(programDir));
  screen.PrintLine("If we're really in your LORD directory, may we create one (Y/N)?");
  if (WaitForYesNo(door) == 'N') return false;
  CreateRegistry(registryPath);
  screen.PrintLine("");
  screen.PrintLine("Created");
  screen.Clear();
  return true;
}

void ShowAlreadyInstalled(DirectScreen& screen) {
  screen.Clear();
  screen.MoveTo(3, 1);
  PrintLines(screen, {"YULDEN is already installed!", " ",
                      "If the copy of Yulden you have installed is the 2000 version,",
                      "please remove it.  (This 2001 version will do it for",
                      "you.  Just type YULDEN UNINSTALL <ENTER> (Y) and then",
                      "YULDEN INSTALL <ENTER>", " ", "", ""});
}

void ShowInstalled(DirectScreen& screen) {
  screen.Clear();
  PrintLines(screen, {"The YULDEN Lord Module has been installed into the game!", "",
                      "Thanks for trying YULDEN, SysOp......hope your users enjoy it.", "",
                      "And - thanks to Orvandel for making it possible!", "", ""});
}

}  // namespace

void Install(Door& door, FileUser& files, const std::string& programDir,
             const std::string& programFile) {
  // Nothing is written, YULDEN.DTJ included, until the install is sure to
  // go ahead: a question answered N and an install already made leave the
  // directory as it was.
  const std::string registryName = RegistryPath(programDir);
  while (!RegistryThere(registryName)) {
    if (!OfferToCreateRegistry(door, programDir, LocatePath(registryName))) return;
  }
  // A registry copied from DOS keeps its own spelling.
  const std::string registryPath = LocatePath(registryName);

  Lines lines = ReadRegistry(registryPath);
  const RegistryEntry entry = MakeRegistryEntry(programDir, programFile);
  if (IsInstalled(lines, entry)) {
    ShowAlreadyInstalled(door.Direct());
    return;
  }

  // The first write of the run: the lock files of runs that are gone go
  // first, and a pay-out that such a run left is finished.
  RecoverGoneRuns(files, programDir);
  {
    // Rewritten under the registry's lock, from the registry as it is now:
    // another node may have changed it while this one waited for the lock.
    FileLock lock = LockFile(files, registryPath);
    lines = ReadRegistry(registryPath);
    DropEmptyLines(lines);
    if (!IsInstalled(lines, entry)) {
      lines.push_back(entry.commandLine);
      lines.push_back(entry.title);
    }
    WriteRegistry(registryPath, lines);
    UnlockFile(lock);
  }

  AppendLines(files, LocatePath(NewsPath(programDir)), NewsEntry(kAnnouncement));
  CreateDayStamps(programDir);

  ShowInstalled(door.Direct());
}

}  // namespace yulden
