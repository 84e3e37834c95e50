#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yulden::e2e {

// YULDEN.DTJ as a hostile sysop (or a damaged disk) may leave it, written
// byte for byte by the test: the program's file of its runs' parts and of the
// pending pay-out. Every fact about its layout is kept in journal_forge.cpp,
// so that a change of the file's form is one change there.

// One lock entry of a run's part: the lock file's mark (device, inode, its
// write time in ns since 1970) and its name.
struct ForgedLock {
  unsigned long long device = 0, inode = 0;
  long long writtenNs = 0;
  std::string name;
};

// A run's part: the machine, the boot and the process of the run that
// claimed it (and when the process started, in clock ticks since the boot;
// 0: not known), whether its kernel locks reach every machine, and its lock
// entries. `rawHeader`, when not empty, is the part's first line as given (a
// header out of form).
struct ForgedPart {
  std::string host, boot;
  long long process = 0;
  std::string rawHeader;
  std::vector<ForgedLock> locks;
  std::string machine;
  bool locksReach = false;
  long long started = 0;
};

// One append of a pending pay-out as its record keeps it: the file as it
// stood before the append (its status change time in ns since 1970 too).
struct ForgedAppend {
  std::string name;
  bool existed = true;
  unsigned long long device = 0, inode = 0;
  long long before = 0;
  long long changedNs = 0;
  std::string bytes;
};

// A pending pay-out: its run's part, the player and the day, and its
// appends (none of them marked made).
struct ForgedRecord {
  long long owner = 2;  // a part nobody holds
  long long player = 0;
  long long day = 0;
  std::vector<ForgedAppend> appends;
};

// The machine and boot of this test, as a run of the program here names them.
std::string ThisHost();
std::string ThisMachine();
std::string ThisBoot();
// A process number that no process has now.
long long DeadProcess();

// The mark that the program keeps of the file at `path` (a lock file).
ForgedLock MarkOfFile(const std::string& path, const std::string& name);

// How a forged file is laid out.
class JournalForge {
 public:
  // No run and no pay-out: an empty file of the program's size.
  JournalForge();
  void SetPart(int part, const ForgedPart& forged);
  // The record in slot `slot` (0 or 1) of its part, of `generation`.
  void SetRecord(const ForgedRecord& record, int slot = 0, long long generation = 1);
  // The file's bytes.
  const std::string& Bytes() const { return bytes_; }
  // Where the record last set starts in it and where it ends.
  std::size_t RecordAt() const { return recordAt_; }
  std::size_t RecordEnd() const { return recordEnd_; }

  // A file in the form of the program before its file had a version: a
  // pending record of `record`, valid in that form.
  static std::string OldFormat(const ForgedRecord& record);
  // A file of format 2 (before the appends kept their change time), and one
  // of format 3 (before the record had two slots), with a pending record of
  // `record`, valid in that form.
  static std::string FormatTwo(const ForgedRecord& record);
  static std::string FormatThree(const ForgedRecord& record);
  // The file's size.
  static std::size_t Size();

 private:
  std::string bytes_;
  std::size_t recordAt_ = 0, recordEnd_ = 0;
};

}  // namespace yulden::e2e
