#include "tests/support/nfs_lab.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace yulden::e2e {

namespace fs = std::filesystem;

namespace {

bool Executable(const std::string& path) {
  return !path.empty() && access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path);
}

}  // namespace

std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string NfsLab::Script() {
  if (const char* given = std::getenv("YULDEN_NFS_LAB"); given != nullptr && *given != '\0')
    return Executable(given) ? given : "";
  if (const char* path = std::getenv("PATH"))
    for (std::string rest = path; !rest.empty();) {
      const std::size_t colon = rest.find(':');
      const std::string candidate = rest.substr(0, colon) + "/nfs-lab";
      if (Executable(candidate)) return candidate;
      rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
  // A checkout beside the shared folder, or a worktree one level further down.
  const fs::path source = YULDEN_SOURCE_DIR;
  for (const fs::path& up : {source.parent_path(), source.parent_path().parent_path()}) {
    const std::string candidate = (up / "shared" / "nfs-lab" / "nfs-lab").string();
    if (Executable(candidate)) return candidate;
  }
  return "";
}

NfsLab::NfsLab(const std::vector<std::string>& upArgs) : script_(Script()) {
  if (script_.empty()) {
    upStatus_ = 3;
    upLog_ = "no nfs-lab script (set YULDEN_NFS_LAB to it)";
    return;
  }
  char pattern[] = "/tmp/yulden-nfslab-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  share_ = dir_ + "/share";
  out_ = dir_ + "/out";
  std::vector<std::string> args = {"up"};
  args.insert(args.end(), upArgs.begin(), upArgs.end());
  // A machine that dies while it boots, beside other labs booting on a busy
  // host, is tried again; the lab's other reasons to give up (no root, no
  // packages) are for good.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const Result up = Lab(args);
    upStatus_ = up.status;
    upLog_ += up.output;
    upSeconds_ += up.seconds;
    if (upStatus_ != 3 || up.output.find("failed to boot") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::seconds(2 + 3 * attempt));
  }
  if (upStatus_ != 0) {
    // A failed "up" has removed its directory, or never made one.
    std::error_code ec;
    fs::remove(dir_, ec);
    dir_.clear();
  }
}

NfsLab::~NfsLab() {
  if (!dir_.empty()) Lab({"down"});
}

NfsLab::Result NfsLab::Lab(const std::vector<std::string>& args) const {
  // Each machine takes its memory from /dev/shm: a smaller share than the
  // script's default, since several labs may run at once.
  const char* mem = std::getenv("NFS_LAB_MEM");
  std::vector<std::string> env = {
      "NFS_LAB_DIR=" + dir_, std::string("NFS_LAB_MEM=") + (mem != nullptr && *mem ? mem : "384M")};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "NFS_LAB_DIR=", 12) != 0 && std::strncmp(*e, "NFS_LAB_MEM=", 12) != 0)
      env.push_back(*e);
  // The script knows its machines' processes by the lab's directory in
  // their command lines, and may look at a machine's process before it has
  // become the machine (while it is still a copy of the script): the
  // script's own command line names the directory too, as its first word,
  // so that a look in that moment on a busy host does not take the machine
  // for dead.
  std::vector<std::string> argv = {dir_ + "/nfs-lab", script_};
  argv.insert(argv.end(), args.begin(), args.end());
  auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> p;
    for (std::string& t : texts) p.push_back(t.data());
    p.push_back(nullptr);
    return p;
  };
  std::vector<char*> argp = pointers(argv), envp = pointers(env);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/bin/bash", &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  Result result;
  if (spawned != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start " + script_);
  }
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

NfsLab::Result NfsLab::Run(const std::string& role, const std::string& command,
                           int timeoutSeconds) const {
  return Lab({"run", role, "--timeout", std::to_string(timeoutSeconds), "--", command});
}

NfsLab::Result NfsLab::Reboot(const std::string& role) const {
  // A boot that dies on a busy host is a power cut all the same: tried again.
  Result reboot;
  for (int attempt = 0; attempt < 3; ++attempt) {
    reboot = Lab({"reboot", role});
    if (reboot.status != 3 || reboot.output.find("died while booting") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::seconds(2 + 3 * attempt));
  }
  return reboot;
}

NfsLab::Result NfsLab::Hostname(const std::string& role, const std::string& name) const {
  return Lab({"hostname", role, name});
}

NfsLab::Result NfsLab::Pull(const std::string& dest) const { return Lab({"pull", dest}); }

}  // namespace yulden::e2e
