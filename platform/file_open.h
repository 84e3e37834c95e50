#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/case_blind_lookup.h"

namespace yulden {

// How the file layer opens a file. Only regular files are opened: a FIFO or
// a device in a file's place is a fault, never a wait in open(). LORD's
// files may be symbolic links; the program's own file (YULDEN.DTE) never is.

// Where a file stands: which file it is, how far it reaches and when it
// last changed in any way (its status change time, in ns since 1970, which
// every write, truncation, rename or new link moves on).
struct FilePlace {
  unsigned long long device = 0, inode = 0;
  long long size = 0;
  long long changedNs = 0;
};

// Whether a symbolic link in the file's place is followed (LORD's files)
// or refused (the program's own).
enum class Links { kFollow, kRefuse };

// Opens a file that must be a regular one, with open's `flags`, and returns
// its descriptor. A FIFO or a device is refused before it is opened (an open
// can block on one, or hang up a modem line); O_NONBLOCK keeps an open that
// raced with a swap from blocking, and fstat has the last word. `found` is
// what the lookup saw of the name. With O_CREAT and kFollow a file is never
// created through a symbolic link, and a name made or removed by another
// node between the look and the open is looked at again. `size` and `place`
// hear of the file as it was opened.
int OpenRegular(FoundName found, int flags, Links links, long long* size = nullptr,
                FilePlace* place = nullptr);

// What stat says of a name that the lookup found: lstat's answer unless it
// is a symbolic link. False for a link to a missing file.
bool StatFound(const FoundName& found, struct stat& st);

// Makes a file's bytes durable (fsync); a failure is thrown.
void SyncFile(const std::string& path);

}  // namespace yulden
