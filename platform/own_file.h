#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace yulden {

// The program's own file (YULDEN.DTE): found without regard to case, opened
// for reading and writing, created when missing, never through a symbolic
// link.

// Up to `count` bytes from `offset` on from the program's own file, opened
// for reading and writing (so a file that cannot be written is a fault
// already when it is read) and created empty when missing; the record is
// written back in place (as zeros when the file's end cuts it short), so
// that its space is taken: a later write of the record cannot fail for want
// of room. A record that cannot be written is a fault here.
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
// Writes `bytes` at `offset` of the program's own file, extending it
// (created when missing) and filling any gap with zeros.
void WriteAt(const std::string& path, long long offset, std::string_view bytes);

}  // namespace yulden
