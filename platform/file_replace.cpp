/*
 * Writes the new contents to a temporary file and renames it over the target, so the old file
 * stays whole until the new one is complete.
 */
#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/case_blind_lookup.h"
#include "platform/directory_sync.h"
#include "platform/file_fault.h"
#include "platform/file_open.h"
#include "platform/private_name.h"
#include "platform/scoped_fd.h"

namespace yulden {

void ReplaceFile(const std::string& path, std::string_view bytes, const MarkNote& note,
                 NameOutlasts outlasts) {
  std::string target = LocatePath(path);
  std::string temp = PrivateName(target);
  // A leftover of an earlier run with the same process number is ours to drop.
  ::unlink(temp.c_str());
  ScopedFd fd(OpenRegular(FoundName{temp}, O_WRONLY | O_CREAT | O_EXCL, Links::kRefuse));
  try {
    struct stat st;
    // stat follows a link, so the mode comes from the file it points to; with no old file the new
    // one keeps the mode it was opened with.
    if (stat(target.c_str(), &st) == 0) fchmod(fd.get(), st.st_mode & 07777);
    WriteOrFail(fd.get(), bytes, temp);
    NoteMark(fd.get(), note, temp);
    // Must come before the rename, or a power cut could leave the target's name on contents not
    // yet written.
    if (fsync(fd.get()) != 0) ThrowFileFault("cannot flush", temp, errno);
    CloseChecked(fd, temp);
    if (::rename(temp.c_str(), target.c_str()) != 0)
      ThrowFileFault("cannot replace", target, errno);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (outlasts == NameOutlasts::kPowerCut) SyncDirectoryOf(target);
}

}  // namespace yulden
