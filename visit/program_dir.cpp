/*
 * Finds the directory and file name the program was started under. The started path is rebuilt
 * from argv[0], by way of PATH for a bare name, and the running executable's path is used only if
 * that gives no executable file. The result is tidied and split at its last slash, with symbolic
 * links in the started path left unresolved.
 */
#include "visit/program_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace yulden {

namespace {

// Drops "." parts and doubled slashes; ".." stays, since a symbolic link
// may stand before it.
std::string Tidy(const std::string& path) {
  std::string out;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string_view part(path.data() + pos, slash - pos);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    // Steps over the slash; "/lord//./yulden" becomes "/lord/yulden".
    pos = slash + 1;
  }
  return out.empty() ? "/" : out;
}

bool IsExecutableFile(const std::string& path) {
  // A directory can carry execute permission too, so the regular file check is needed.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string CurrentDir() {
  std::vector<char> buf(PATH_MAX);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return "/";
  return buf.data();
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string absolute = CurrentDir();
  absolute += '/';
  absolute += path;
  return absolute;
}

std::string StartedPath(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return "";
  std::string name = argv0;
  // A name with a slash is taken relative to the current directory and never searched on PATH.
  if (name.find('/') != std::string::npos) return Absolute(name);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "";
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    // An empty PATH entry stands for the current directory.
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) return Absolute(candidate);
  }
  return "";
}

}  // namespace

ProgramLocation FindProgramLocation(const char* argv0) {
  std::string path = StartedPath(argv0);
  if (path.empty() || !IsExecutableFile(path)) {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), PATH_MAX);
    // readlink writes no closing null, so the length must come from n.
    path = n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : Absolute("yulden");
  }
  path = Tidy(path);
  std::size_t slash = path.rfind('/');
  // The slash stays with the directory: "/lord/yulden" gives "/lord/" and "yulden".
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace yulden
