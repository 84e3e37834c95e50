#pragma once

#include <string_view>

namespace yulden {

// Whether the kernel byte-range locks (fcntl, open-file-description locks)
// that this process takes on the open file `fd` are seen by every machine
// that can open the file: true on a file system of one machine (ext4, xfs,
// btrfs, tmpfs ...: every process that opens it runs on this kernel) and on
// an NFS mount whose locks go to the server (NFSv4; NFSv3 with its lock
// manager). False where each machine locks alone (NFSv3 `nolock`,
// `local_lock=all` or `posix`), on any other network or user-space file
// system (CIFS, sshfs and FUSE, ...) and wherever it cannot be told.
bool LocksReachEveryMachine(int fd);

// The same decided from what the kernel tells of the file: the text of
// /proc/self/mountinfo, the file's device (st_dev's major and minor) and its
// file system's magic number (fstatfs's f_type).
bool LocksReachEveryMachine(std::string_view mountinfo, unsigned major, unsigned minor,
                            unsigned long long fsMagic);

}  // namespace yulden
