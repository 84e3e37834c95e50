#include "installer/uninstall.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "door/door.h"
#include "hostfiles/day_stamps.h"
#include "hostfiles/file_lock.h"
#include "hostfiles/file_presence.h"
#include "hostfiles/file_user.h"
#include "hostfiles/payout_journal.h"
#include "hostfiles/registry.h"
#include "hostfiles/run_slots.h"
#include "installer/directory_line.h"
#include "installer/yes_no_key.h"
#include "platform/case_blind_lookup.h"
#include "platform/file_read.h"

namespace yulden {

namespace {

constexpr int kLastRow = 25;
constexpr int kSureRow = 3;
constexpr int kEraseRow = 4;

// Asks the erase question until the answer is Y or N; the end of input
// counts as N. Each new asking stands on the next line, whether or not the
// keyboard echoed the answer and its Enter (a pipe does not).
bool AskToErase(Door& door, const std::string& programDir) {
  DirectScreen& screen = door.Direct();
  ShowDirectoryAbove(screen, programDir, kEraseRow, 2);
  for (int row = kEraseRow;; row = std::min(row + 1, kLastRow)) {
    screen.MoveTo(row, 1);
    screen.Print("Erase YULDEN files? (Y/N)? ");
    std::string answer;
    if (!door.ReadLocalLine(answer)) return false;
    answer = UpperAscii(answer);
    if (answer == "Y") return true;
    if (answer == "N") return false;
  }
}

void EraseFile(DirectScreen& screen, const std::string& path, const std::string& shownName) {
  const std::string found = LocatePath(path);
  if (ExistsRemovingEmpty(found)) {
    RemoveFile(found);
    screen.PrintLine(shownName + " - erased");
  } else {
    screen.PrintLine(shownName + " not found");
  }
}

}  // namespace

void Uninstall(Door& door, FileUser& files, const std::string& programDir,
               const std::string& programFile) {
  DirectScreen& screen = door.Direct();
  // Nothing is written, YULDEN.DTJ included, until the sysop has answered
  // Y: an empty registry counts as missing and is left as it is.
  const std::string registryPath = LocatePath(RegistryPath(programDir));
  if (FileSize(registryPath).value_or(0) == 0) {
    screen.PrintLine("An error has been detected.....");
    screen.PrintLine("The LORD file 3rdParty.Dat is missing...");
    screen.PrintLine("(YULDEN must be run from the same directory as Lord!)");
    return;
  }

  Lines lines = ReadRegistry(registryPath);
  DropEmptyLines(lines);
  const RegistryEntry entry = MakeRegistryEntry(programDir, programFile);
  if (!IsInstalled(lines, entry)) {
    screen.PrintLine("A small problem....");
    screen.PrintLine("YULDEN can't be uninstalled, 'cause it appears it isn't installed.");
    return;
  }

  screen.Clear();
  ShowDirectoryAbove(screen, programDir, kSureRow, 1);
  screen.MoveTo(kSureRow, 1);
  screen.PrintLine("Are you sure you want to remove YULDEN? (Y/N)");
  if (WaitForYesNo(door) == 'N') {
    screen.Clear();
    return;
  }

  {
    // The first write of the run: the lock files of runs that are gone go
    // first, and a pay-out that such a run left is finished.
    RecoverGoneRuns(files, programDir);
    // Rewritten under the registry's lock, from the registry as it is now:
    // another node may have changed it since it was read.
    FileLock lock = LockFile(files, registryPath);
    Lines current = ReadRegistry(registryPath);
    DropEmptyLines(current);
    RemoveEntry(current, entry);
    WriteRegistry(registryPath, current);
    UnlockFile(lock);
  }

  screen.Clear();
  screen.PrintLine("The YULDEN Lord IGM has been 'disconnected' from LORD.");
  if (!AskToErase(door, programDir)) return;

  screen.MoveTo(6, 1);
  EraseFile(screen, DayStampPath(programDir), "YULDEN.DTE");
  // The runs' file goes with the stamps, a pay-out still pending in it too,
  // and its claim files with it.
  RunSlots::RemoveClaimFiles(programDir);
  RemoveFile(LocatePath(RunSlots::JournalPath(programDir)));
  EraseFile(screen, programDir + programFile, "YULDEN.EXE");
}

}  // namespace yulden
