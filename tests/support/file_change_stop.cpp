/*
 * Holds a running program right after its nth successful matching file change, and records such
 * changes as they happen. The constructor forks a helper that traces the program with ptrace,
 * names a call at its entry and records it at its exit in memory shared with the test. Two pipes
 * join them: the helper reports R (tracing), H (held), D (let go), E (ended) or F (failed), and
 * the test answers a hold with one byte. Await turns reports into held_ and ended_, on which
 * Release and Kill rest. The helper's code avoids allocation, since another thread may have held
 * the allocator's lock at the fork.
 */
#include "tests/support/file_change_stop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace yulden::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The kernel's answer to PTRACE_GET_SYSCALL_INFO (its layout is part of the
// kernel's interface).
struct SyscallInfo {
  std::uint8_t op;
  std::uint8_t pad[3];
  std::uint32_t arch;
  std::uint64_t instructionPointer;
  std::uint64_t stackPointer;
  // `op` tells which member is filled: `entry` for kEntry, `exit` for kExit. `seccomp` is not read
  // here; its 64 bytes set the union's size, where `entry` takes 56.
  union {
    struct {
      std::uint64_t nr;
      std::uint64_t args[6];
    } entry;
    struct {
      std::int64_t rval;
      std::uint8_t isError;
    } exit;
    std::uint64_t seccomp[8];
  };
};
constexpr std::uint8_t kEntry = 1;
constexpr std::uint8_t kExit = 2;

// How a call names the file it changes.
enum class Names {
  kWrittenFd,  // a descriptor, counted only when it is a regular file
  kFd,         // a descriptor, always counted
  kPath,       // a path (relative to the current directory)
  kAtPath,     // a path relative to a directory descriptor
  kOpen,       // open: a path, counted when its flags may create or truncate
  kOpenAt,     // openat: the same relative to a directory descriptor
  kOpenAt2,    // openat2: the flags in its open_how
  kNothing,    // sync()
};
struct CallKind {
  long nr;
  const char* name;
  Names names;
  int fdArg;    // the descriptor, or the directory descriptor of a path
  int pathArg;  // the path
};
#ifndef SYS_openat2
// Lets the table below keep its openat2 row with headers that lack the constant.
#define SYS_openat2 437
#endif
// Argument places count from 0. A call with two names is known by the one it creates: rename("a",
// "b") is recorded as "b" (pathArg 1), and copy_file_range by its output descriptor, argument 2.
// Record::call is an index into this table, which both processes share through the fork.
const CallKind kCalls[] = {
    {SYS_write, "write", Names::kWrittenFd, 0, -1},
    {SYS_pwrite64, "pwrite64", Names::kWrittenFd, 0, -1},
    {SYS_writev, "writev", Names::kWrittenFd, 0, -1},
    {SYS_pwritev, "pwritev", Names::kWrittenFd, 0, -1},
    {SYS_pwritev2, "pwritev2", Names::kWrittenFd, 0, -1},
    {SYS_copy_file_range, "copy_file_range", Names::kWrittenFd, 2, -1},
    {SYS_sendfile, "sendfile", Names::kWrittenFd, 0, -1},
    {SYS_fsync, "fsync", Names::kFd, 0, -1},
    {SYS_fdatasync, "fdatasync", Names::kFd, 0, -1},
    {SYS_sync_file_range, "sync_file_range", Names::kFd, 0, -1},
    {SYS_syncfs, "syncfs", Names::kFd, 0, -1},
    {SYS_sync, "sync", Names::kNothing, -1, -1},
    {SYS_ftruncate, "ftruncate", Names::kFd, 0, -1},
    {SYS_fallocate, "fallocate", Names::kFd, 0, -1},
    {SYS_truncate, "truncate", Names::kPath, -1, 0},
    {SYS_open, "open", Names::kOpen, -1, 0},
    {SYS_creat, "creat", Names::kPath, -1, 0},
    {SYS_openat, "openat", Names::kOpenAt, 0, 1},
    {SYS_openat2, "openat2", Names::kOpenAt2, 0, 1},
    {SYS_link, "link", Names::kPath, -1, 1},
    {SYS_linkat, "linkat", Names::kAtPath, 2, 3},
    {SYS_symlink, "symlink", Names::kPath, -1, 1},
    {SYS_symlinkat, "symlinkat", Names::kAtPath, 1, 2},
    {SYS_unlink, "unlink", Names::kPath, -1, 0},
    {SYS_unlinkat, "unlinkat", Names::kAtPath, 0, 1},
    {SYS_rename, "rename", Names::kPath, -1, 1},
    {SYS_renameat, "renameat", Names::kAtPath, 2, 3},
    {SYS_renameat2, "renameat2", Names::kAtPath, 2, 3},
    {SYS_mkdir, "mkdir", Names::kPath, -1, 0},
    {SYS_mkdirat, "mkdirat", Names::kAtPath, 0, 1},
    {SYS_rmdir, "rmdir", Names::kPath, -1, 0},
};

// Includes the ending zero, so longer paths are cut to 239 characters.
constexpr int kPathBytes = 240;
// The mapping is made before the fork and cannot grow. At 256 bytes a record, 2048 of them take
// 512 KiB.
constexpr int kMostCalls = 2048;
struct Record {
  int call;  // index into kCalls
  // The call's return value, such as the bytes written; failed calls get no record.
  long long result;
  char path[kPathBytes];
};
// Written by the helper, read by the test: the count is raised only after
// its record is whole.
struct Shared {
  int count;
  Record records[kMostCalls];
};

// --- The helper's side: only calls that are safe after fork. ---

std::size_t Length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Appends `s` to `out` (of kPathBytes), always ending it.
void Append(char* out, const char* s) {
  std::size_t at = Length(out);
  while (*s != '\0' && at + 1 < static_cast<std::size_t>(kPathBytes)) out[at++] = *s++;
  out[at] = '\0';
}

// Digits come out lowest first and are then turned round: -45 gives "54", then "-45". Negating as
// unsigned also holds for the smallest long long, whose positive value does not fit the signed
// type.
void AppendNumber(char* out, long long n) {
  char digits[24];
  int i = 0;
  bool negative = n < 0;
  unsigned long long u =
      negative ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  do {
    digits[i++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  char text[26];
  int j = 0;
  if (negative) text[j++] = '-';
  while (i > 0) text[j++] = digits[--i];
  text[j] = '\0';
  Append(out, text);
}

// "/proc/<pid>/fd/<fd>", or "/proc/<pid>/cwd" for fd < 0.
void ProcPath(char* out, pid_t pid, long long fd) {
  out[0] = '\0';
  Append(out, "/proc/");
  AppendNumber(out, pid);
  if (fd < 0) {
    Append(out, "/cwd");
  } else {
    Append(out, "/fd/");
    AppendNumber(out, fd);
  }
}

// readlink writes no ending zero, so one byte is kept back for it. On failure `out` becomes empty.
void LinkTarget(char* out, pid_t pid, long long fd) {
  char proc[64 + kPathBytes];
  ProcPath(proc, pid, fd);
  ssize_t n = readlink(proc, out, kPathBytes - 1);
  out[n > 0 ? n : 0] = '\0';
}

// stat follows the /proc link to the open file itself, so the answer holds even when the file has
// been renamed or unlinked since. Pipes, sockets and terminals give false, which keeps the
// program's screen output out of the records.
bool RegularFile(pid_t pid, long long fd) {
  char proc[64 + kPathBytes];
  ProcPath(proc, pid, fd);
  struct stat st {};
  return stat(proc, &st) == 0 && S_ISREG(st.st_mode);
}

// A string of the program's memory, page by page (a string may end just
// before an unmapped page).
void ReadString(pid_t pid, std::uint64_t address, char* out, std::size_t room) {
  std::size_t got = 0;
  out[0] = '\0';
  while (got + 1 < room) {
    // Bytes left in the current page: an address 16 bytes before a page's end reads 16 first, then
    // up to 223 more when `room` is 240. A single read across the border could fail because of a
    // next page that the string never reaches.
    std::size_t page = 4096 - (address + got) % 4096;
    std::size_t want = room - 1 - got < page ? room - 1 - got : page;
    iovec local{out + got, want};
    iovec remote{reinterpret_cast<void*>(address + got), want};
    ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    // An unreadable page ends the string with what was read so far.
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (out[got + static_cast<std::size_t>(i)] == '\0') return;
    }
    got += static_cast<std::size_t>(n);
  }
  out[got] = '\0';
}

// The path of a call's file, made whole against its directory.
void NamedPath(char* out, pid_t pid, const CallKind& kind, const std::uint64_t* args) {
  char relative[kPathBytes];
  ReadString(pid, args[kind.pathArg], relative, sizeof relative);
  out[0] = '\0';
  if (relative[0] != '/') {
    // The register is 64 bits wide but the descriptor is an int, so it is narrowed before the
    // comparison with the negative AT_FDCWD. Calls without a directory descriptor and AT_FDCWD
    // both take the current directory, asked for as -1.
    const bool atDir = kind.fdArg >= 0 && static_cast<int>(args[kind.fdArg]) != AT_FDCWD;
    LinkTarget(out, pid, atDir ? static_cast<long long>(static_cast<int>(args[kind.fdArg])) : -1);
    // An empty path names the directory descriptor itself, so no slash is added then.
    if (relative[0] != '\0') Append(out, "/");
  }
  Append(out, relative);
}

// Which of kCalls this entry is, when it may change a file; -1 otherwise.
// `path` gets the file's name.
int Classify(pid_t pid, const SyscallInfo& info, char* path) {
  path[0] = '\0';
  const std::uint64_t* args = info.entry.args;
  for (int i = 0; i < static_cast<int>(sizeof kCalls / sizeof kCalls[0]); ++i) {
    const CallKind& kind = kCalls[i];
    if (static_cast<std::uint64_t>(kind.nr) != info.entry.nr) continue;
    // O_TMPFILE without the O_DIRECTORY that any open of a directory has.
    constexpr std::uint64_t kChanging = O_CREAT | O_TRUNC | (O_TMPFILE & ~O_DIRECTORY);
    switch (kind.names) {
      case Names::kWrittenFd:
        if (!RegularFile(pid, static_cast<int>(args[kind.fdArg]))) return -1;
        LinkTarget(path, pid, static_cast<int>(args[kind.fdArg]));
        return i;
      case Names::kFd:
        LinkTarget(path, pid, static_cast<int>(args[kind.fdArg]));
        return i;
      case Names::kPath:
      case Names::kAtPath:
        NamedPath(path, pid, kind, args);
        return i;
      case Names::kOpen:
        if ((args[1] & kChanging) == 0) return -1;
        NamedPath(path, pid, kind, args);
        return i;
      case Names::kOpenAt:
        if ((args[2] & kChanging) == 0) return -1;
        NamedPath(path, pid, kind, args);
        return i;
      // The flags are the first 8 bytes of the open_how that argument 2 points to, so they must be
      // fetched from the program's memory. If that fails, the call is not counted.
      case Names::kOpenAt2: {
        std::uint64_t flags = 0;
        iovec local{&flags, sizeof flags};
        iovec remote{reinterpret_cast<void*>(args[2]), sizeof flags};
        if (process_vm_readv(pid, &local, 1, &remote, 1, 0) != sizeof flags ||
            (flags & kChanging) == 0)
          return -1;
        NamedPath(path, pid, kind, args);
        return i;
      }
      case Names::kNothing:
        return i;
    }
  }
  return -1;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The last comparison is true only when both names end together: "PLAYER.DA" does not match
// "player.dat".
bool SameNameAnyCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  return *a == *b;
}

// "/bbs/PLAYER.DAT" gives "PLAYER.DAT"; a path without a slash is returned whole.
const char* LastPart(const char* path) {
  const char* last = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (*p == '/') last = p + 1;
  return last;
}

void Report(int fd, char what) {
  while (write(fd, &what, 1) < 0 && errno == EINTR) {
  }
}

struct HelperPlan {
  pid_t target;
  int nth;
  const char* call;      // "" for any
  const char* fileName;  // "" for any
  int reports;
  int commands;
  Shared* shared;
};

// Traces `plan.target` until it ends, holding it at the matching call.
[[noreturn]] void Helper(const HelperPlan& plan) {
  const pid_t pid = plan.target;
  // PTRACE_SEIZE attaches without stopping the program, so PTRACE_INTERRUPT asks for the first
  // stop, from which system call tracing can start. TRACESYSGOOD marks system call stops with
  // 0x80, which tells them from a real SIGTRAP.
  if (ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) != 0 ||
      ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) {
    Report(plan.reports, 'F');
    _exit(1);
  }
  // Makes the program's death visible to poll during a hold. If it cannot be opened, the hold
  // watches the command pipe alone.
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ready = false;
  int pending = -1;  // the call whose entry was seen
  char pendingPath[kPathBytes];
  int matched = 0;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, __WALL);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || WIFEXITED(status) || WIFSIGNALED(status)) {
      Report(plan.reports, 'E');
      _exit(0);
    }
    if (!WIFSTOPPED(status)) continue;
    const int sig = WSTOPSIG(status);
    const int event = (status >> 16) & 0xff;
    if (event == PTRACE_EVENT_STOP) {
      if (sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU) {
        // A real job-control stop: PTRACE_LISTEN leaves the program stopped yet able to be
        // continued by SIGCONT, where PTRACE_SYSCALL would set it running again.
        ptrace(PTRACE_LISTEN, pid, nullptr, nullptr);
      } else {
        ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
      }
      // Reported once, and only after the program was set going under PTRACE_SYSCALL, so later
      // calls are seen when the constructor returns. Event stops can come again later.
      if (!ready) {
        ready = true;
        Report(plan.reports, 'R');
      }
      continue;
    }
    if (sig != (SIGTRAP | 0x80)) {
      // A signal on its way to the program: delivered as it would be.
      ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig)));
      continue;
    }
    SyscallInfo info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) {
      ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
      continue;
    }
    bool hold = false;
    if (info.op == kEntry) {
      pending = Classify(pid, info, pendingPath);
    } else if (info.op == kExit && pending >= 0) {
      const int call = pending;
      pending = -1;
      // With the table full, further calls are neither recorded nor counted towards `nth`.
      if (!info.exit.isError && plan.shared->count < kMostCalls) {
        Record& record = plan.shared->records[plan.shared->count];
        record.call = call;
        record.result = info.exit.rval;
        record.path[0] = '\0';
        Append(record.path, pendingPath);
        // The release store pairs with the acquire load in Calls(): a reader that sees the new
        // count also sees the whole record.
        __atomic_store_n(&plan.shared->count, plan.shared->count + 1, __ATOMIC_RELEASE);
        const bool fits =
            (plan.call[0] == '\0' || SameNameAnyCase(plan.call, kCalls[call].name)) &&
            (plan.fileName[0] == '\0' || SameNameAnyCase(plan.fileName, LastPart(pendingPath)));
        // `++matched` is reached only for fitting calls. With nth 2, call "write" and file
        // "player.dat", the second successful write to PLAYER.DAT holds, whatever other calls came
        // between. An `nth` of 0 records without holding.
        hold = plan.nth > 0 && fits && ++matched == plan.nth;
      }
    }
    if (!hold) {
      ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
      continue;
    }
    // The program stands at the call's exit: the change is made, but none of its own code has run
    // since.
    Report(plan.reports, 'H');
    // Held: the program waits in its stop until the test says what next,
    // or until it is killed from elsewhere.
    for (;;) {
      pollfd fds[2] = {{plan.commands, POLLIN, 0}, {pidFd, POLLIN, 0}};
      if (poll(fds, pidFd >= 0 ? 2 : 1, -1) < 0) continue;
      if (fds[1].revents != 0) break;  // killed meanwhile: its end is reported below
      char command = 0;
      ssize_t n = read(plan.commands, &command, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n == 1 && command == 'k') {
        // The outer loop's waitpid then sees the death and reports E.
        kill(pid, SIGKILL);
        break;
      }
      // Any other byte, or the pipe's end when the test has closed its side, lets the program run
      // on untraced.
      ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
      Report(plan.reports, 'D');
      _exit(0);
    }
  }
}

}  // namespace

// Returns the reason why tracing cannot work, or an empty string when Yama does not forbid it.
// Without Yama the file cannot be read, which counts as no limit. Scope 1 allows tracing only of
// descendants, which a sibling is not, unless root asks; scope 3 refuses root too.
std::string FileChangeStop::Unavailable() {
  std::ifstream yama("/proc/sys/kernel/yama/ptrace_scope");
  int scope = 0;
  if (!(yama >> scope) || scope == 0) return "";
  if (scope < 3 && geteuid() == 0) return "";
  return "Yama's ptrace_scope " + std::to_string(scope) +
         " lets no helper trace its sibling process (0, or root with 1 or 2, would)";
}

FileChangeStop::FileChangeStop(pid_t pid, Where where) : target_(pid) {
  int reports[2], commands[2];
  if (pipe2(reports, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  if (pipe2(commands, O_CLOEXEC) != 0) {
    close(reports[0]);
    close(reports[1]);
    throw std::runtime_error("pipe2");
  }
  // Mapped shared and before the fork, so the helper's records show up in the test's process.
  shared_ =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared_ == MAP_FAILED) throw std::runtime_error("mmap");
  const pid_t parent = getpid();
  const long maxFd = std::min(sysconf(_SC_OPEN_MAX), 4096L);
  // The plan points into `where`; the helper keeps its own copy of that memory after the fork, and
  // Helper never returns.
  HelperPlan plan{pid,        where.nth,   where.call.c_str(),           where.fileName.c_str(),
                  reports[1], commands[0], static_cast<Shared*>(shared_)};
  helper_ = fork();
  if (helper_ < 0) throw std::runtime_error("fork");
  if (helper_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died before prctl took effect, its death signal would never come; the changed
    // parent shows that case.
    if (getppid() != parent) _exit(1);
    // Nothing of the test's (the callers' lines above all) is held open here.
    for (int fd = 3; fd < maxFd; ++fd)
      if (fd != plan.reports && fd != plan.commands) close(fd);
    Helper(plan);
  }
  // With the helper's ends closed here, a dead helper shows as end of file on `reports_` and Await
  // does not wait out its time.
  close(reports[1]);
  close(commands[0]);
  reports_ = reports[0];
  commands_ = commands[1];
  if (!Await('R', kGenerous)) {
    Finish();
    throw std::runtime_error("cannot trace the program (pid " + std::to_string(pid) + ")");
  }
}

FileChangeStop::~FileChangeStop() {
  Finish();
  if (shared_ != nullptr) munmap(shared_, sizeof(Shared));
}

// Reads reports until `want` comes. H and E are remembered, so a hold or end that arrived earlier
// still answers at once; an end while waiting for anything else gives false. After Finish has
// closed the pipe the answer is false.
bool FileChangeStop::Await(char want, Timeout timeout) {
  const auto deadline = Clock::now() + timeout;
  while (reports_ >= 0) {
    if ((want == 'H' && held_) || (want == 'E' && ended_)) return true;
    if (ended_) return false;
    // Rounded up, so that 0.4 ms left becomes a poll of 1 ms and not a timeout before the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{reports_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char what = 0;
    ssize_t n = read(reports_, &what, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || what == 'F') {
      ended_ = true;  // the helper is gone: nothing more will come
      return false;
    }
    if (what == 'H') held_ = true;
    if (what == 'E') {
      ended_ = true;
      held_ = false;
    }
    if (what == 'D') held_ = false;
    if (what == want) return true;
  }
  return false;
}

bool FileChangeStop::WaitHeld(Timeout timeout) { return Await('H', timeout); }

bool FileChangeStop::WaitEnded(Timeout timeout) { return Await('E', timeout); }

// Waits for D, so a held program has been detached when this returns. The records stay readable,
// as the mapping lasts until the destructor.
void FileChangeStop::Release() {
  if (held_ && commands_ >= 0) {
    const char command = 'r';
    (void)!write(commands_, &command, 1);
    Await('D', Timeout{5000});
  }
  Finish();
}

// A held program is killed through the helper, which is waiting for a command; a running one is
// signalled directly. Both ways then wait for E. Once the end was reported, no signal is sent.
void FileChangeStop::Kill() {
  if (!ended_) {
    if (held_) {
      const char command = 'k';
      (void)!write(commands_, &command, 1);
    } else {
      kill(target_, SIGKILL);
    }
    Await('E', kGenerous);
  }
  Finish();
}

// Lets a held program run on, then reaps the helper and closes the pipes. The members are reset to
// -1, so Release or Kill followed by the destructor does nothing twice.
void FileChangeStop::Finish() {
  if (helper_ > 0) {
    if (held_ && !ended_ && commands_ >= 0) {
      const char command = 'r';
      (void)!write(commands_, &command, 1);
      Await('D', Timeout{5000});
    }
    // A helper still tracing a running program lets go as it ends.
    int status = 0;
    if (waitpid(helper_, &status, WNOHANG) == 0) {
      kill(helper_, SIGKILL);
      while (waitpid(helper_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    helper_ = -1;
  }
  if (reports_ >= 0) close(reports_);
  if (commands_ >= 0) close(commands_);
  reports_ = commands_ = -1;
}

// May be called while the program still runs: it copies the records that were whole when the count
// was read.
std::vector<FileChangeStop::Call> FileChangeStop::Calls() const {
  const auto* shared = static_cast<const Shared*>(shared_);
  const int count = __atomic_load_n(&shared->count, __ATOMIC_ACQUIRE);
  std::vector<Call> calls;
  for (int i = 0; i < count; ++i) {
    const Record& r = shared->records[i];
    calls.push_back({kCalls[r.call].name, r.path, r.result});
  }
  return calls;
}

// One numbered line for each call, such as "1 write /bbs/PLAYER.DAT = 128".
std::string FileChangeStop::Describe() const {
  std::string text;
  int i = 0;
  for (const Call& c : Calls())
    text +=
        std::to_string(++i) + " " + c.name + " " + c.path + " = " + std::to_string(c.result) + "\n";
  return text;
}

}  // namespace yulden::e2e
