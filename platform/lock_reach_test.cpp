/*
 * Checks the decision about lock reach at two levels. A table feeds the text overload hand-written
 * mount lines, a device and a magic number, so the NFS outcomes are tested without a server. A
 * real temporary file then takes the descriptor overload through its system calls.
 */
#include "platform/lock_reach.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace yulden {
namespace {

// Repeated here because lock_reach.cpp keeps its own constant in an unnamed namespace.
constexpr unsigned long long kNfs = 0x6969;
constexpr unsigned long long kExt4 = 0xEF53;

// The lines as the NFS lab's clients (Linux 6.1) show them, and others a
// board may have.
const std::string kRoot = "16 1 0:15 / / ro,relatime - hostfs root ro,/\n";
// Device 0:25 is what ties a line to a case's major and minor; asking for 0:26 finds no mount. The
// closing newline lets lines be joined by plain concatenation.
const std::string kV42 =
    "30 16 0:25 / /srv/lord rw,relatime - nfs4 10.77.0.1:/ rw,vers=4.2,rsize=32768,"
    "wsize=32768,namlen=255,hard,proto=tcp,timeo=600,retrans=2,sec=sys,clientaddr=10.77.0.2,"
    "local_lock=none,addr=10.77.0.1\n";
// `mountvers=3` does not count as the version, since the parser wants an option that starts with
// `vers=`.
const std::string kV3 =
    "29 16 0:25 / /srv/lord rw,relatime - nfs 10.77.0.1:/lord rw,vers=3,rsize=32768,"
    "wsize=32768,namlen=255,hard,proto=tcp,timeo=600,retrans=2,sec=sys,mountaddr=10.77.0.1,"
    "mountvers=3,mountport=49236,mountproto=udp,local_lock=none,addr=10.77.0.1\n";
const std::string kV3Nolock =
    "29 16 0:25 / /srv/lord rw,relatime - nfs 10.77.0.1:/lord rw,vers=3,rsize=32768,"
    "wsize=32768,namlen=255,hard,nolock,proto=tcp,timeo=600,retrans=2,sec=sys,"
    "mountaddr=10.77.0.1,mountvers=3,mountport=60334,mountproto=udp,local_lock=all,"
    "addr=10.77.0.1\n";

// Changes only the first occurrence, in a copy: `vers=3` becomes `vers=2` while the later
// `mountvers=3` stays. `from` must occur in the line, or replace() throws std::out_of_range.
std::string With(std::string line, const std::string& from, const std::string& to) {
  return line.replace(line.find(from), from.size(), to);
}

TEST(LockReach, IsToldByTheFileSystemAndTheOptionsOfItsMount) {
  struct Case {
    const char* what;
    std::string mountinfo;
    unsigned major, minor;
    unsigned long long magic;
    bool reach;
  };
  // Local file systems pass an empty mountinfo because their magic number decides before it is
  // parsed. The line cut short has 8 fields, under the 10 required, so it yields no mount and the
  // answer is false. With two optional fields the dash moves to index 8, and the type is read from
  // index 9.
  const Case cases[] = {
      {"ext4: one machine", "", 8, 1, kExt4, true},
      {"xfs", "", 8, 2, 0x58465342, true},
      {"btrfs (its subvolumes' devices are in no line)", "", 0, 44, 0x9123683E, true},
      {"tmpfs", "", 0, 30, 0x01021994, true},
      {"NFSv4.2", kRoot + kV42, 0, 25, kNfs, true},
      {"NFSv4.1 shown without local_lock", kRoot + With(kV42, ",local_lock=none", ""), 0, 25, kNfs,
       true},
      {"NFSv4 with local locks shown", kRoot + With(kV42, "local_lock=none", "local_lock=all"), 0,
       25, kNfs, false},
      {"NFSv3 with its lock manager", kRoot + kV3, 0, 25, kNfs, true},
      {"NFSv3, flock() alone local", kRoot + With(kV3, "local_lock=none", "local_lock=flock"), 0,
       25, kNfs, true},
      {"NFSv3 nolock", kRoot + kV3Nolock, 0, 25, kNfs, false},
      {"NFSv3 local_lock=posix", kRoot + With(kV3, "local_lock=none", "local_lock=posix"), 0, 25,
       kNfs, false},
      {"NFSv3 local_lock=all", kRoot + With(kV3, "local_lock=none", "local_lock=all"), 0, 25, kNfs,
       false},
      {"NFSv3 without local_lock shown", kRoot + With(kV3, ",local_lock=none", ""), 0, 25, kNfs,
       false},
      {"NFSv2", kRoot + With(kV3, "vers=3", "vers=2"), 0, 25, kNfs, false},
      {"NFS, but the device is in no line", kRoot + kV42, 0, 26, kNfs, false},
      {"one export twice, once nolock", kRoot + kV3 + With(kV3Nolock, "29 16", "31 16"), 0, 25,
       kNfs, false},
      {"one export twice, both with locks", kRoot + kV3 + With(kV3, "29 16", "31 16"), 0, 25, kNfs,
       true},
      {"a mount with optional fields",
       "36 35 0:25 / /mnt rw,noatime master:1 shared:7 - nfs4 srv:/ rw,vers=4.0,local_lock=none\n",
       0, 25, kNfs, true},
      {"a line cut short", "30 16 0:25 / /srv/lord rw - nfs4\n", 0, 25, kNfs, false},
      {"CIFS", "40 16 0:50 / /srv/lord rw - cifs //srv/lord rw,vers=3.0\n", 0, 50, 0xFF534D42,
       false},
      {"sshfs (FUSE)", "41 16 0:51 / /srv/lord rw - fuse.sshfs bbs@srv:/lord rw\n", 0, 51,
       0x65735546, false},
      {"unknown", "", 0, 52, 0x12345678, false},
  };
  // EXPECT lets the remaining rows run after a failure, and `what` names the failing one.
  for (const Case& c : cases)
    EXPECT_EQ(LocksReachEveryMachine(c.mountinfo, c.major, c.minor, c.magic), c.reach) << c.what;
}

TEST(LockReach, AFileOnALocalDiskOrInMemoryIsSeenByEveryMachine) {
  // The test's own temporary directory is on a file system of this machine.
  char path[] = "/tmp/lock_reach_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The open descriptor keeps the file alive without its name, so nothing is left behind if a
  // later check fails.
  unlink(path);
  EXPECT_TRUE(LocksReachEveryMachine(fd));
  close(fd);
  // fstatfs fails on this descriptor, which gives false before any magic number is looked at.
  EXPECT_FALSE(LocksReachEveryMachine(-1));
}

}  // namespace
}  // namespace yulden
