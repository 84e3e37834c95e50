/*
 * Gives a test a throwaway directory, runs a program with piped input, and turns captured output
 * into terminal rows that can be compared. ScratchDir keeps a trailing slash on path_, because
 * file names are simply appended to it. RunWithPipedInput sends the whole input before it reads
 * any output, then collects output until end of file or a long silence, and last reaps the child
 * for its exit code. RenderScreen passes such output through a terminal emulator.
 */
#include "tests/support/installer_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace yulden::test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "yulden-lord-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs the string's own writable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

ScratchDir::~ScratchDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + File(name));
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + File(name));
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool ScratchDir::Has(const std::string& name) const {
  std::error_code ignored;
  return fs::exists(File(name), ignored);
}

std::set<std::string> ScratchDir::Names() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void ScratchDir::RenameTo(const std::string& newPath) {
  std::string target = newPath;
  if (!target.empty() && target.back() == '/') target.pop_back();
  // Because of the trailing slash, the parent of "/tmp/a/" is "/tmp/a", the directory itself. A
  // failed rename throws before path_ changes, so the destructor still finds the old directory.
  fs::rename(fs::path(path_).parent_path(), target);
  path_ = target + "/";
}

PipedRun RunWithPipedInput(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workDir, const std::string& input,
                           long fileSizeLimit) {
  int toChild[2];
  int fromChild[2];
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argvText's strings, which must stay unchanged until execv.
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The copies made by dup2 lack close-on-exec, so the program keeps them and loses the original
    // pipe ends.
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) dup2(devNull, STDERR_FILENO);
    if (chdir(workDir.c_str()) != 0) _exit(126);
    if (fileSizeLimit > 0) {
      // Writes beyond the limit fail with EFBIG instead of killing the run.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(program.c_str(), argv.data());
    // Reached only when execv fails; _exit leaves the stdio buffers inherited from the parent
    // unflushed.
    _exit(127);
  }
  close(toChild[0]);
  // With this write end still open in the parent, the read loop would never see end of file.
  close(fromChild[1]);

  // The input is small: it fits in the pipe at once.
  signal(SIGPIPE, SIG_IGN);
  std::size_t sent = 0;
  while (sent < input.size()) {
    const ssize_t n = write(toChild[1], input.data() + sent, input.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  close(toChild[1]);

  PipedRun run;
  char buffer[4096];
  for (;;) {
    pollfd p{fromChild[0], POLLIN, 0};
    // The 60 seconds start anew at each pass, so they limit silence, not the whole run.
    const int ready = poll(&p, 1, 60'000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(fromChild[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A run ended by a signal, such as the SIGKILL above, leaves exitCode at -1.
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

std::vector<std::string> RenderScreen(const std::string& output) {
  constexpr int kRows = 25;
  constexpr int kCols = 80;
  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, output.data(), output.size());
  std::vector<std::string> rows;
  for (int r = 0; r < kRows; ++r) {
    std::string row;
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      const uint32_t ch = cell.chars[0];
      // One character per cell, '?' for anything beyond ASCII, keeps string positions equal to
      // screen columns.
      row += (ch == 0) ? ' ' : (ch < 128 ? static_cast<char>(ch) : '?');
    }
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  vterm_free(vt);
  return rows;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace yulden::test
