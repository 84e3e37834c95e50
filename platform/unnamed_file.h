#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/file_mark.h"

namespace yulden {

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

}  // namespace yulden
