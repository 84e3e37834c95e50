// The program file on a machine that has nothing else: a root directory that
// holds only the program and /proc, made by the test. A statically linked
// program shows its usage screen there and installs itself.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/lord_dir.h"
#include "tests/support/whole_file.h"

namespace yulden::e2e {
namespace {

// Whether the ELF file asks for a program interpreter (the dynamic loader).
bool NeedsLoader(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header) throw std::runtime_error(path + ": too short for ELF");
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    throw std::runtime_error(path + ": not a 64-bit ELF file");
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr ph;
    const std::size_t at = header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize;
    if (at + sizeof ph > bytes.size()) throw std::runtime_error(path + ": program headers cut");
    std::memcpy(&ph, bytes.data() + at, sizeof ph);
    if (ph.p_type == PT_INTERP) return true;
  }
  return false;
}

// The child's steps before the program, each with its own exit code.
enum Step { kUnshare = 120, kMount, kChroot, kExec };

struct RootRun {
  int exitCode = -1;  // 128 + signal when killed
  std::string output;
};

// Runs "/yulden" with `args` inside `root` (its own mount namespace, /proc
// bound in, then chroot), `input` as standard input, an empty environment.
RootRun RunInRoot(const std::string& root, const std::vector<std::string>& args,
                  const std::string& input) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string proc = root + "/proc";
  std::vector<std::string> argvText = {"/yulden"};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  char* envp[] = {nullptr};

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    if (unshare(CLONE_NEWNS) != 0) _exit(kUnshare);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("/proc", proc.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      _exit(kMount);
    if (chroot(root.c_str()) != 0 || chdir("/") != 0) _exit(kChroot);
    execve(argv[0], argv.data(), envp);
    _exit(kExec);
  }
  close(in[0]);
  close(out[1]);
  if (!input.empty() &&
      write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    ADD_FAILURE() << "the input did not go in whole";
  close(in[1]);

  RootRun run;
  // A guard against a hang only.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ADD_FAILURE() << "the program did not end";
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

class EmptyRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!YULDEN_BIN_STATIC) {
      GTEST_SKIP() << "this build links the program dynamically (sanitizers or "
                      "YULDEN_STATIC=OFF): it cannot run in an empty root";
    }
    ASSERT_FALSE(NeedsLoader(YULDEN_BIN)) << YULDEN_BIN << " is a dynamic executable";
    if (geteuid() != 0) {
      GTEST_SKIP() << "making an empty root (a mount namespace and chroot) needs root";
    }
    namespace fs = std::filesystem;
    fs::copy_file(YULDEN_BIN, root_.File("yulden"));
    fs::permissions(root_.File("yulden"), fs::perms::owner_all, fs::perm_options::add);
    fs::create_directory(root_.File("proc"));
  }

  // Fails on the program's own fault; skips when the machine cannot make the
  // root (no mount namespaces here).
  RootRun Run(const std::vector<std::string>& args, const std::string& input) {
    RootRun run = RunInRoot(root_.Path(), args, input);
    if (run.exitCode == kUnshare || run.exitCode == kMount || run.exitCode == kChroot) {
      skipped_ = true;
    }
    EXPECT_NE(run.exitCode, kExec) << "the program could not be started in the empty root";
    return run;
  }

  LordDir root_;
  bool skipped_ = false;
};

TEST_F(EmptyRootTest, ShowsTheUsageScreenAndInstalls) {
  RootRun usage = Run({}, "");
  if (skipped_) GTEST_SKIP() << "this machine cannot make a mount namespace or chroot";
  EXPECT_EQ(usage.exitCode, 0) << usage.output;
  EXPECT_NE(usage.output.find("YULDEN - ver 01 (Christmas 2001)"), std::string::npos)
      << usage.output;
  EXPECT_NE(usage.output.find("YULDEN INSTALL <ENTER>"), std::string::npos) << usage.output;
  EXPECT_EQ(root_.FileNames(), (std::set<std::string>{"proc", "yulden"}));

  // No registry yet: the answer Y creates one.
  RootRun install = Run({"INSTALL"}, "Y");
  EXPECT_EQ(install.exitCode, 0) << install.output;
  EXPECT_NE(install.output.find("has been installed"), std::string::npos) << install.output;
  const std::vector<std::string> registry = root_.ReadLines("3rdparty.dat");
  ASSERT_EQ(registry.size(), 3u) << root_.ReadFile("3rdparty.dat");
  EXPECT_EQ(registry[1], "/yulden *");
  EXPECT_FALSE(root_.Exists("DEBUG.MUL")) << root_.ReadFile("DEBUG.MUL");
  EXPECT_TRUE(root_.Exists("YULDEN.DTE"));
}

}  // namespace
}  // namespace yulden::e2e
