#pragma once

#include <string>
#include <string_view>

#include "platform/case_blind_lookup.h"
#include "platform/file_open.h"

namespace yulden {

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

}  // namespace yulden
