#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"

namespace yulden {

// The one place that touches the file system's names and bytes. LORD
// directories often come from DOS, so a file is found without regard to
// ASCII letter case; a file that does not exist yet keeps the spelling the
// program writes. Every operation takes such a name (a path whose last part
// may be spelled in any case) and throws std::runtime_error on failure.

// The directory part of a path ("" or ending in "/") and its last part.
std::string DirectoryOf(const std::string& path);
std::string FileNameOf(const std::string& path);

// The existing file whose last path part matches `path`'s without regard to
// case (the exact spelling first, then the upper-case and the lower-case
// one), else `path` itself. The directory is read only when those miss.
std::string LocatePath(const std::string& path);

// One read of a directory for several names at once, each matched without
// regard to case as the lookup matches it (the exact spelling first, then
// the upper-case and the lower-case one, then the first other). What it
// found is how the directory stood when it was read: it serves a run that
// takes the lock of each name it trusts right after the read, so that
// nobody makes or removes that name meanwhile. The directory stays open
// while the look lasts, so that the names made since are synced through it.
class DirectoryLook {
 public:
  // Looks for `names` (last path parts) in `dir` ("" or ending in "/"),
  // read once and only when there are names to look for. A directory that
  // cannot be read holds none of them.
  DirectoryLook(std::string dir, const std::vector<std::string>& names);
  ~DirectoryLook();
  DirectoryLook(DirectoryLook&& other) noexcept;
  DirectoryLook& operator=(DirectoryLook&&) = delete;
  DirectoryLook(const DirectoryLook&) = delete;
  // Whether the read looked for the last part of `path` (and it is still
  // trusted).
  bool Covers(const std::string& path) const;
  // The path as the directory spelt it, or nothing when it held no such
  // name (only where Covers).
  std::optional<std::string> Spelling(const std::string& path) const;
  // No longer trusted for the last part of `path`.
  void Forget(const std::string& path);
  // Makes the names in the directory durable (fsync of it), as
  // SyncDirectoryOf does.
  void SyncDirectory();

 private:
  struct Name {
    std::string name;
    std::optional<std::string> found;
    int rank = 4;  // 0 the exact spelling, 1 upper case, 2 lower case, 3 another
  };
  const Name* Find(const std::string& path) const;

  std::string dir_;
  std::vector<Name> names_;
  int fd_ = -1;
};

// The bytes of a text file of these lines, each ended by CR LF as LORD's
// files are.
std::string CrLfText(const Lines& lines);

// Only regular files are opened: a FIFO or a device in a file's place is a
// fault, never a wait in open(). LORD's files may be symbolic links; the
// program's own file (YULDEN.DTE) never is.

// A write that failed (a full disk, an I/O error): what a later try may
// make, unlike a file that cannot be opened at all.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Size of the file, or nothing when it does not exist.
std::optional<long long> FileSize(const std::string& path);
std::string ReadWholeFile(const std::string& path);
// Up to `count` bytes from `offset` on, or nothing when the file does not
// exist.
std::optional<std::string> ReadFilePart(const std::string& path, long long offset,
                                        std::size_t count);
// The same from the program's own file, opened for reading and writing (so
// a file that cannot be written is a fault already when it is read) and
// created empty when missing; the record is written back in place (as
// zeros when the file's end cuts it short), so that its space is taken: a
// later write of the record cannot fail for want of room. A record that
// cannot be written is a fault here.
std::string ReadOwnRecord(const std::string& path, long long offset, std::size_t count);
// The program's own file held open for reading and writing (created when
// missing, never through a symbolic link), for a record that is read and
// written again under one lock: its size is the one it had when it was
// opened, at its first use, and what the writes here added.
class OwnFile {
 public:
  explicit OwnFile(std::string path) : path_(std::move(path)) {}
  ~OwnFile();
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  // Up to `count` bytes from `offset` on (ReadOwnRecord reads through it).
  std::string ReadPart(long long offset, std::size_t count);
  // `bytes` at `offset`, filling any gap with zeros (WriteAt writes
  // through it).
  void WriteAt(long long offset, std::string_view bytes);
  // Makes what was written durable, a failure being a fault.
  void Sync();
  // Closes the file, a failing close being a fault.
  void Close();

 private:
  int Open();

  std::string path_;
  int fd_ = -1;
  long long size_ = 0;
};

// What tells a lock file from any other made later under the same name,
// even in the same inode: its device, its inode and the moment its bytes
// were written (to the nanosecond the file system keeps).
// The device number is kept but not compared: a file system's can change
// between mounts (a disk moved, mounted again after a power cut), while its
// inodes and times stay.
struct FileMark {
  unsigned long long device = 0, inode = 0;
  long long writtenNs = 0;
  bool operator==(const FileMark& other) const {
    return inode == other.inode && writtenNs == other.writtenNs;
  }
};
// The mark of the file at `path` itself, a name as found (a link is not
// followed); nothing when there is none.
std::optional<FileMark> MarkOf(const std::string& path);
// Told a new file's mark before the file appears under its name.
using MarkNote = std::function<void(const FileMark&)>;

// Where a file stands: which file it is, how far it reaches and when it
// last changed in any way (its status change time, in ns since 1970, which
// every write, truncation, rename or new link moves on).
struct FilePlace {
  unsigned long long device = 0, inode = 0;
  long long size = 0;
  long long changedNs = 0;
};

// Appends `bytes` with one write on a file opened for appending (created
// when missing), so no reader ever sees half of it. A missing file is never
// created through a symbolic link: a link to a missing file is a fault.
// A write that fails is taken back and thrown. Once the bytes are in, they
// count as written: with `durable` they are synced to the disk, and a sync
// or a close that fails after the write comes back as its text (empty when
// all went well) instead of being thrown.
std::string AppendToFile(const std::string& path, std::string_view bytes, bool durable = false);
// The same in steps: a file that exists is opened at once (a failure to
// open it is thrown here), the appends come later, each in one write and
// taken back when it fails, and Finish syncs and closes.
class AppendTarget {
 public:
  // Looked up in `look` where it covers the file (the directory is then not
  // read again).
  explicit AppendTarget(const std::string& path, const DirectoryLook* look = nullptr);
  ~AppendTarget();
  AppendTarget(const AppendTarget&) = delete;
  AppendTarget& operator=(const AppendTarget&) = delete;
  const std::string& Path() const { return path_; }
  // Whether the file was there when it was opened, and where it stood.
  bool Existed() const { return existed_; }
  const FilePlace& Place() const { return place_; }
  // A missing file is made now, empty (never through a symbolic link), so
  // that it is a file with an inode before anything is written to it.
  // Whether it was made here.
  bool Make();
  void Append(std::string_view bytes);
  // The failure of a sync or close after the writes, as text; "" if none.
  std::string Finish(bool durable);

 private:
  std::string path_;
  int fd_ = -1;
  bool existed_ = false;
  FilePlace place_;
  long long size_ = 0;
};
// Cuts the file back to `size` bytes (a torn append taken back).
void CutFileTo(const std::string& path, long long size);
// Replaces the file by a new one holding `bytes`, through a rename, so a
// failure never leaves a truncated file. `note` hears of the new file's
// mark before the rename.
void ReplaceFile(const std::string& path, std::string_view bytes, const MarkNote& note = {});
// Makes a file's bytes durable (fsync); a failure is thrown.
void SyncFile(const std::string& path);
// Makes the names in the directory of `path` durable (fsync of the
// directory); a failure is thrown.
void SyncDirectoryOf(const std::string& path);

// The program's own file that several runs use at once, each in a part of
// its own (YULDEN.DTJ): reads see what the others wrote meanwhile, and a
// part is claimed with a kernel lock that ends with the run that holds it.
class SharedFile {
 public:
  // `firstSize`: the room the file takes when it is made, so that later
  // writes within it never need more.
  SharedFile(std::string path, long long firstSize)
      : path_(std::move(path)), firstSize_(firstSize) {}
  ~SharedFile();
  SharedFile(const SharedFile&) = delete;
  SharedFile& operator=(const SharedFile&) = delete;

  // Opened for reading and writing, created when missing (never through a
  // symbolic link); a failure is thrown.
  void Open();
  // Opened for reading only; false when there is no such file. Nothing is
  // created or changed (claims can then only be tested).
  bool OpenToRead();
  // Whether this run made the file (its name is then not yet durable).
  bool Created() const { return created_; }
  const std::string& Path() const { return path_; }
  long long Size();
  // What the file holds from `offset` on, up to `count` bytes.
  std::string Read(long long offset, std::size_t count);
  // The same under a kernel read lock of bytes [0, lockLength), taken for
  // the read alone: a network file system then reads the server's bytes,
  // not its cache.
  std::string ReadFresh(long long offset, std::size_t count, long long lockLength);
  void Write(long long offset, std::string_view bytes);
  // Takes room up to `size` bytes (a file system that cannot leaves the
  // file sparse); a full disk is thrown.
  void Reserve(long long size);
  void Sync();
  // Only the bytes (and the size where it grew): fdatasync.
  void SyncData();
  // Moves the file out of the way under `asideName` (in its directory,
  // never over a file of that name) and opens a new one in its place.
  void SetAside(const std::string& asideName);
  enum class Claim { kTaken, kBusy, kNoKernelLocks };
  // Claims bytes [offset, offset + length) for this run: kBusy while a
  // living run holds them; kNoKernelLocks where the file system keeps no
  // such locks. A claim lasts until Unclaim or the run's end, however it
  // ends.
  Claim TryClaim(long long offset, long long length);
  // Whether a claim could be taken now (kTaken: nobody holds the bytes),
  // without taking it.
  Claim TestClaim(long long offset, long long length);
  void Unclaim(long long offset, long long length);
  // Whether its claims are seen by every machine that opens the file
  // (platform/lock_reach).
  bool ClaimsReachEveryMachine();

 private:
  void Keep(int fd);

  std::string path_;
  long long firstSize_;
  int fd_ = -1;
  bool created_ = false;
  bool readOnly_ = false;
};
// Writes `bytes` at `offset` of the program's own file, extending it
// (created when missing) and filling any gap with zeros.
void WriteAt(const std::string& path, long long offset, std::string_view bytes);
// Creates the file only if no file of that name exists, never through a
// symbolic link. Returns false when it already exists. `note` hears of the
// new file's mark before the file appears under its name.
bool CreateExclusive(const std::string& path, std::string_view bytes, const MarkNote& note = {});
// The file that CreateExclusive links in place, in steps: made without a
// name (O_TMPFILE) in the directory of the path it is for, holding `bytes`,
// so that a run that ends before it is linked leaves nothing behind; linked
// later. Several are made this way when their marks are noted together
// before any of them appears.
class UnnamedFile {
 public:
  // A write that fails is thrown; a file system (or a /proc) that cannot
  // make such a file leaves it unmade.
  UnnamedFile(std::string path, std::string_view bytes);
  ~UnnamedFile();
  UnnamedFile(UnnamedFile&& other) noexcept;
  UnnamedFile& operator=(UnnamedFile&&) = delete;
  UnnamedFile(const UnnamedFile&) = delete;
  bool Made() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }
  // Its mark, as it will be under its name (asked of the file once).
  FileMark Mark();
  // Links it in place under its path, never over a file of that name:
  // false when one exists; nothing when the file system cannot link it.
  std::optional<bool> Link();

 private:
  std::string path_;
  int fd_ = -1;
  std::optional<FileMark> mark_;
};
// Removes the file; false when it was not there.
bool RemoveFile(const std::string& path);
// True when the file exists with at least one byte; an empty file is
// removed on the way (LORD's test for a file, whose empty files count as
// none).
bool ExistsRemovingEmpty(const std::string& path);

}  // namespace yulden
