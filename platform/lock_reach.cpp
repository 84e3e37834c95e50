#include "platform/lock_reach.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yulden {
namespace {

constexpr unsigned long long kNfsMagic = 0x6969;

// File systems that live on one machine: whoever opens a file there runs on
// this kernel, which keeps every lock.
constexpr unsigned long long kOneMachine[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0xF2F52010,  // f2fs
    0x2FC12FC1,  // zfs
    0x794C7630,  // overlay (its written files are in its upper, local layer)
};

std::vector<std::string_view> Split(std::string_view text, char by) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t stop = std::min(text.find(by, at), text.size());
    words.push_back(text.substr(at, stop - at));
    at = stop + 1;
  }
  return words;
}

struct Mount {
  std::string_view type, superOptions;
};

// The mounts of mountinfo's lines (`id parent major:minor root point
// options [optional...] - type source super-options`) on this device.
std::vector<Mount> MountsOf(std::string_view mountinfo, unsigned major, unsigned minor) {
  const std::string device = std::to_string(major) + ":" + std::to_string(minor);
  std::vector<Mount> mounts;
  for (std::string_view line : Split(mountinfo, '\n')) {
    const std::vector<std::string_view> fields = Split(line, ' ');
    if (fields.size() < 10 || fields[2] != device) continue;
    const auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
    if (fields.end() - dash < 4) continue;
    mounts.push_back({dash[1], dash[3]});
  }
  return mounts;
}

// An NFS mount's super options, as the client shows them: `vers=4.2` (the
// NFSv4 client always sends byte-range locks to the server, and shows
// `local_lock=none`), or `vers=3` with its lock manager: no `nolock`, and
// `local_lock` none or flock (flock() alone kept on the machine).
bool NfsLocksReach(std::string_view type, std::string_view superOptions) {
  std::optional<std::string_view> version, localLock;
  bool nolock = false;
  for (std::string_view option : Split(superOptions, ',')) {
    if (option == "nolock") nolock = true;
    if (option.starts_with("vers=")) version = option.substr(5);
    if (option.starts_with("local_lock=")) localLock = option.substr(11);
  }
  const bool v4 = type == "nfs4" || (version && version->starts_with("4"));
  if (v4) return !localLock || *localLock == "none";
  if (type != "nfs" || !version || nolock) return false;
  return *version == "3" && localLock && (*localLock == "none" || *localLock == "flock");
}

std::string ReadMountInfo() {
  std::string text;
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

bool LocksReachEveryMachine(std::string_view mountinfo, unsigned major, unsigned minor,
                            unsigned long long fsMagic) {
  if (std::find(std::begin(kOneMachine), std::end(kOneMachine), fsMagic) != std::end(kOneMachine))
    return true;
  if (fsMagic != kNfsMagic) return false;
  // One device may show in several lines (the same export mounted twice,
  // bind mounts): every one must say so.
  const std::vector<Mount> mounts = MountsOf(mountinfo, major, minor);
  return !mounts.empty() && std::all_of(mounts.begin(), mounts.end(), [](const Mount& m) {
    return NfsLocksReach(m.type, m.superOptions);
  });
}

bool LocksReachEveryMachine(int fd) {
  struct statfs fsInfo;
  if (::fstatfs(fd, &fsInfo) != 0) return false;
  // The magic numbers are of 32 bits (f_type is signed where it is too).
  const auto magic = static_cast<unsigned long long>(static_cast<std::uint32_t>(fsInfo.f_type));
  if (magic != kNfsMagic) return LocksReachEveryMachine("", 0, 0, magic);
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  return LocksReachEveryMachine(ReadMountInfo(), major(st.st_dev), minor(st.st_dev), magic);
}

}  // namespace yulden
