#pragma once

#include <optional>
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

// The existing file whose last path part matches `path`'s without regard to
// case (the exact spelling first, then the upper-case and the lower-case
// one), else `path` itself. The directory is read only when those miss.
std::string LocatePath(const std::string& path);

// The bytes of a text file of these lines, each ended by CR LF as LORD's
// files are.
std::string CrLfText(const Lines& lines);

// Only regular files are opened: a FIFO or a device in a file's place is a
// fault, never a wait in open(). LORD's files may be symbolic links; the
// program's own file (YULDEN.DTE) never is.

// Size of the file, or nothing when it does not exist.
std::optional<long long> FileSize(const std::string& path);
std::string ReadWholeFile(const std::string& path);
// Up to `count` bytes from `offset` on, or nothing when the file does not
// exist.
std::optional<std::string> ReadFilePart(const std::string& path, long long offset,
                                        std::size_t count);
// The same from the program's own file, opened for reading and writing (so
// a file that cannot be written is a fault already when it is read) and
// created empty when missing.
std::string ReadOwnFilePart(const std::string& path, long long offset, std::size_t count);
// The same, and the record is written back in place (as zeros when the
// file's end cuts it short), so that its space is taken: a later write of the record cannot
// fail for want of room. A record that cannot be written is a fault here.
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

  // Up to `count` bytes from `offset` on (ReadOwnFilePart and
  // ReadOwnRecord read through it).
  std::string ReadPart(long long offset, std::size_t count);
  // `bytes` at `offset`, filling any gap with zeros (WriteAt writes
  // through it).
  void WriteAt(long long offset, std::string_view bytes);
  // Closes the file, a failing close being a fault.
  void Close();

 private:
  int Open();

  std::string path_;
  int fd_ = -1;
  long long size_ = 0;
};

// Appends `bytes` with one write on a file opened for appending (created
// when missing), so no reader ever sees half of it. A missing file is never
// created through a symbolic link: a link to a missing file is a fault.
void AppendToFile(const std::string& path, std::string_view bytes);
// Replaces the file by a new one holding `bytes`, through a rename, so a
// failure never leaves a truncated file.
void ReplaceFile(const std::string& path, std::string_view bytes);
// Writes `bytes` at `offset` of the program's own file, extending it
// (created when missing) and filling any gap with zeros.
void WriteAt(const std::string& path, long long offset, std::string_view bytes);
// Creates the file only if no file of that name exists, never through a
// symbolic link. Returns false when it already exists.
bool CreateExclusive(const std::string& path, std::string_view bytes);
// Removes the file; false when it was not there.
bool RemoveFile(const std::string& path);
// True when the file exists with at least one byte; an empty file is
// removed on the way (LORD's test for a file, whose empty files count as
// none).
bool ExistsRemovingEmpty(const std::string& path);

}  // namespace yulden
