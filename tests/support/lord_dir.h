#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hostfiles/day_stamps.h"

namespace yulden::e2e {

// A stamp of long ago (the install day): the player's next visit is a first
// visit.
inline constexpr std::int32_t kLongAgo = kInstallDay;

// The 14 values of a node's drop file (INFO.n), in file order, with values
// for a remote caller on descriptor 5 at 38400 bit/s with ANSI.
struct DropFile {
  int playerNumber = 0;
  int graphicsMode = 3;
  std::string value3 = "0";
  std::string value4 = "0";
  std::string minutesLeft = "30";
  std::string playerName = "Bob";
  std::string firstName = "Robert";
  std::string lastName = "Smith";
  std::string commPort = "5";
  long value10 = 0;
  long baudRate = 38400;
  std::string commMethod = "FOSSIL";
  std::string value13 = "0";
  std::string value14 = "0";

  std::vector<std::string> Lines() const;
};

// The program's file of its runs and their pending pay-out.
inline constexpr const char* kRunsFile = "YULDEN.DTJ";

// A temporary LORD directory under /tmp, removed with everything in it when
// the object goes: the scratch directory of every test that touches files.
// Names are file names inside the directory.
class LordDir {
 public:
  LordDir();
  // A directory that is already there (a network share that several machines
  // see, say), used as it is and left in place when the object goes.
  struct InPlace {
    std::string path;
  };
  explicit LordDir(InPlace existing);
  ~LordDir();
  LordDir(const LordDir&) = delete;
  LordDir& operator=(const LordDir&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/", as the program's directory is named.
  std::string Dir() const { return path_ + "/"; }
  // Path() + "/" + name.
  std::string File(std::string_view name) const;

  void WriteFile(std::string_view name, std::string_view bytes) const;
  // Each line followed by CR LF.
  void WriteLines(std::string_view name, const std::vector<std::string>& lines) const;
  // Whether a directory entry of that name is there (a dangling link counts).
  bool Exists(std::string_view name) const;
  // The file's bytes; empty when it does not exist.
  std::string ReadFile(std::string_view name) const;
  // The file split at CR LF (a last line without one counts too).
  std::vector<std::string> ReadLines(std::string_view name) const;
  // Names of the files in the directory, but for the program's own file of
  // its runs (kRunsFile), which is there wherever a lock has been taken.
  std::set<std::string> FileNames() const;
  // The name under which `name` is in the directory, in any letter case
  // (the first in FileNames' order); `name` itself when it is not there.
  std::string Spelling(std::string_view name) const;
  // The names of the lock files in it, LORD's and the program's own: those
  // ending in X, in any letter case.
  std::vector<std::string> LockFiles() const;
  // Every entry of the directory by its name, YULDEN.DTJ included: a file's
  // bytes, a symbolic link's target after "-> ", a directory as "<dir>".
  // Equal before and after a run that creates, changes and removes nothing.
  std::map<std::string, std::string> Snapshot() const;
  // Moves the directory to `newPath`; Path() follows.
  void RenameTo(const std::string& newPath);

  // INFO.<node>.
  void WriteDropFile(int node, const DropFile& drop) const;
  // PLAYER.DAT: one 236-byte record per name (length byte, 20 name bytes,
  // 215 zero bytes).
  void WritePlayers(const std::vector<std::string>& names) const;
  // Sets one little-endian 32-bit record of YULDEN.DTE, growing the file
  // with zero records as needed.
  void WriteDayStamp(int playerNumber, std::int32_t day) const;
  std::int32_t ReadDayStamp(int playerNumber) const;

 private:
  std::string path_;
  bool owned_ = true;
};

// What differs between two snapshots, an entry a line ("YULDEN.DTJ: created,
// 34816 bytes"); empty when none does.
std::string SnapshotChanges(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after);

// Text lines, each followed by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines);
// How many of `lines` hold `text`, and `also` when given.
int LinesWith(const std::vector<std::string>& lines, const std::string& text,
              const std::string& also = "");

// Today's local date as days since 30 December 1899, and as mm-dd-yyyy.
std::int32_t TodayDayNumber();
std::string TodayDateText();

}  // namespace yulden::e2e
