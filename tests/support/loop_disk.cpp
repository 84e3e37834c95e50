#include "tests/support/loop_disk.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/child_start.h"
#include "tests/support/whole_file.h"

namespace yulden::e2e {
namespace {

namespace fs = std::filesystem;
using child_start::Pointers;

constexpr off_t kImageBytes = 32 << 20;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string Tool(const std::string& name) {
  for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/", "/usr/local/sbin/"}) {
    const std::string path = dir + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// Runs a tool to its end; its exit code (-1: it could not run), with what it
// printed on both outputs in `output`.
int RunTool(std::vector<std::string> argv, std::string& output) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) Fail("pipe2");
  std::vector<char*> args = Pointers(argv);
  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    int devNull = open("/dev/null", O_RDONLY);
    if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0)
      _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) != 0) {
    if (n > 0)
      output.append(buf, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The device's counters of finished writes and discards, and of requests
// under way (the fields of /sys/block/<name>/stat).
std::vector<long long> WriteCounters(const std::string& blockName) {
  std::ifstream in("/sys/block/" + blockName + "/stat");
  std::vector<long long> fields;
  long long v;
  while (in >> v) fields.push_back(v);
  if (fields.size() < 11) throw std::runtime_error("no counters for " + blockName);
  std::vector<long long> counters = {fields[4], fields[6], fields[8]};
  if (fields.size() >= 13) counters.push_back(fields[11]);
  return counters;
}

// A copy of `from` as `to`, with holes where the source reads as zeros.
void CopySparse(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail("open " + from);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) Fail("create " + to);
  struct stat st {};
  fstat(in, &st);
  if (ftruncate(out, st.st_size) != 0) Fail("ftruncate " + to);
  std::vector<char> buf(1 << 20);
  const std::vector<char> zeros(buf.size(), 0);
  for (off_t at = 0; at < st.st_size;) {
    const ssize_t n = pread(in, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("read " + from);
    if (std::memcmp(buf.data(), zeros.data(), static_cast<std::size_t>(n)) != 0 &&
        pwrite(out, buf.data(), static_cast<std::size_t>(n), at) != n)
      Fail("write " + to);
    at += n;
  }
  close(in);
  close(out);
}

// The disks' mounts live in a mount namespace of the test process's own, so
// that none outlives the process however it ends (killed at a time-out, say):
// made once, before the first mount, while the process has one thread (no
// thread of many can have a namespace of its own). Where it cannot be made,
// the mounts are the machine's, and only the destructor takes them back.
void OwnMountNamespace() {
  static const bool made = [] {
    if (unshare(CLONE_NEWNS) != 0) return false;
    // Mounts made here reach no other namespace.
    return mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) == 0;
  }();
  (void)made;
}

std::string MakeWorkDir() {
  OwnMountNamespace();
  char pattern[] = "/tmp/yulden-disk-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Fail("mkdtemp");
  return pattern;
}

}  // namespace

std::string LoopDisk::Unavailable() {
  if (geteuid() != 0) return "mounting a file system needs root";
  // CAP_SYS_ADMIN (bit 21 of the effective set): a container's root may lack it.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("CapEff:", 0) == 0 &&
        ((std::stoull(line.substr(7), nullptr, 16) >> 21) & 1) == 0)
      return "mounting a file system needs CAP_SYS_ADMIN";
  if (access("/dev/loop-control", R_OK | W_OK) != 0) return "no loop devices (/dev/loop-control)";
  if (Tool("mkfs.ext4").empty() || Tool("e2fsck").empty())
    return "no mkfs.ext4 or e2fsck (Debian package e2fsprogs)";
  if (ReadWholeFile("/proc/filesystems").find("\text4\n") == std::string::npos)
    return "the kernel has no ext4";
  return "";
}

LoopDisk::LoopDisk() : work_(MakeWorkDir()), image_(work_ + "/disk.img") {
  try {
    Create();
  } catch (...) {
    Unmount();
    throw;
  }
}

void LoopDisk::Create() {
  const int fd = open(image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0 || ftruncate(fd, kImageBytes) != 0) Fail("create " + image_);
  close(fd);
  // Everything made at once, so that no initialisation of the kernel's
  // writes to the device later, behind the test's back.
  std::string output;
  if (RunTool({Tool("mkfs.ext4"), "-q", "-F", "-b", "4096", "-E",
               "lazy_itable_init=0,lazy_journal_init=0,nodiscard", image_},
              output) != 0)
    throw std::runtime_error("mkfs.ext4 failed: " + output);
  Attach(image_);
  if (mkdir((mountPoint_ + "/lord").c_str(), 0755) != 0) Fail("mkdir /lord");
  MountLord();
}

LoopDisk::LoopDisk(const std::string& image) : work_(MakeWorkDir()), image_(work_ + "/disk.img") {
  try {
    Recover(image);
  } catch (...) {
    Unmount();
    throw;
  }
}

void LoopDisk::Recover(const std::string& image) {
  if (rename(image.c_str(), image_.c_str()) != 0) Fail("rename " + image);
  fsckCode_ = RunTool({Tool("e2fsck"), "-p", image_}, fsckReport_);
  if (fsckCode_ < 0 || fsckCode_ >= 4)
    throw std::runtime_error("e2fsck -p failed (" + std::to_string(fsckCode_) +
                             "): " + fsckReport_);
  Attach(image_);
  MountLord();
}

LoopDisk::~LoopDisk() { Unmount(); }

void LoopDisk::Unmount() {
  if (lordMounted_ && umount2(lord_.Path().c_str(), 0) != 0)
    umount2(lord_.Path().c_str(), MNT_DETACH);
  if (mounted_ && umount2(mountPoint_.c_str(), 0) != 0) umount2(mountPoint_.c_str(), MNT_DETACH);
  lordMounted_ = mounted_ = false;
  std::error_code ec;
  fs::remove_all(work_, ec);
}

void LoopDisk::Attach(const std::string& image) {
  const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
  if (backing < 0) Fail("open " + image);
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) Fail("open /dev/loop-control");
  int device = -1;
  // Other tests take loop devices at the same time: a device found free may
  // be gone by the time it is configured.
  for (int attempt = 0; attempt < 50 && device < 0; ++attempt) {
    const int n = ioctl(control, LOOP_CTL_GET_FREE);
    if (n < 0) Fail("LOOP_CTL_GET_FREE");
    blockName_ = "loop" + std::to_string(n);
    device_ = "/dev/" + blockName_;
    int fd = open(device_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // No device node made for it (no devtmpfs): one of our own.
      device_ = work_ + "/" + blockName_;
      if (mknod(device_.c_str(), S_IFBLK | 0600, makedev(7, static_cast<unsigned>(n))) != 0)
        Fail("mknod " + device_);
      fd = open(device_.c_str(), O_RDWR | O_CLOEXEC);
    }
    if (fd < 0) Fail("open " + device_);
    loop_config config{};
    config.fd = static_cast<__u32>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      device = fd;
    } else {
      const int error = errno;
      close(fd);
      if (error != EBUSY) {
        errno = error;
        Fail("LOOP_CONFIGURE " + device_);
      }
    }
  }
  close(control);
  close(backing);
  if (device < 0) throw std::runtime_error("no free loop device");
  mountPoint_ = work_ + "/fs";
  if (mkdir(mountPoint_.c_str(), 0755) != 0) Fail("mkdir " + mountPoint_);
  const int mountError =
      mount(device_.c_str(), mountPoint_.c_str(), "ext4", 0, "") == 0 ? 0 : errno;
  // The mount holds the device now; it goes with the unmount (AUTOCLEAR).
  close(device);
  if (mountError != 0) {
    errno = mountError;
    Fail("mount " + device_);
  }
  mounted_ = true;
}

void LoopDisk::MountLord() {
  const std::string lord = mountPoint_ + "/lord";
  if (mount(lord.c_str(), lord_.Path().c_str(), nullptr, MS_BIND, nullptr) != 0)
    Fail("bind mount " + lord);
  lordMounted_ = true;
}

void LoopDisk::Sync() const {
  const int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) Fail("syncfs " + mountPoint_);
  close(fd);
}

std::string LoopDisk::CutCopy() {
  const std::string copy = work_ + "/cut" + std::to_string(++copies_) + ".img";
  for (int attempt = 0; attempt < 200; ++attempt) {
    const std::vector<long long> before = WriteCounters(blockName_);
    if (before[2] != 0) {  // a request under way
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    CopySparse(image_, copy);
    if (WriteCounters(blockName_) == before) return copy;
  }
  throw std::runtime_error("the device never stood still long enough for a copy");
}

}  // namespace yulden::e2e
