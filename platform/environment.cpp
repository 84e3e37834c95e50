/*
 * Answers the questions the program has at its start: where it lies, which character sets and
 * telnet mode apply, and what the BBS is called. The free functions ask only the Environment they
 * are given, and SystemEnv is the one place here that calls the operating system. For the
 * location, the started path is tried first, then the running executable, then a name in the
 * current directory; the result is tidied and split at its last slash. Nothing is cached, so a
 * later call sees changed variables.
 */
#include "platform/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace yulden {

namespace {

class SystemEnv : public Environment {
 public:
  std::optional<std::string> Variable(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::string HostName() override {
    char host[256] = {};
    // One byte is held back from the cleared buffer, so even a name that fills the rest ends in a
    // zero.
    if (::gethostname(host, sizeof host - 1) != 0) return "";
    return host;
  }

  std::string CurrentDir() override {
    std::vector<char> buf(PATH_MAX);
    if (::getcwd(buf.data(), buf.size()) == nullptr) return "/";
    return buf.data();
  }

  bool IsExecutableFile(const std::string& path) override {
    struct stat st {};
    // stat follows symbolic links, so a link to a program counts. The regular-file test is needed
    // because a directory can pass X_OK too.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
  }

  std::string RunningProgramPath() override {
    std::vector<char> buf(PATH_MAX + 1);
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), PATH_MAX);
    // readlink adds no terminator, so the length it returns bounds the string.
    return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : "";
  }
};

// Drops "." parts and doubled slashes; ".." stays, since a symbolic link
// may stand before it.
std::string Tidy(const std::string& path) {
  std::string out;
  std::size_t pos = 0;
  // The pass at pos == size sees an empty part, which is dropped. "/home//bbs/./lord/yulden"
  // becomes "/home/bbs/lord/yulden".
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string_view part(path.data() + pos, slash - pos);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    pos = slash + 1;
  }
  return out.empty() ? "/" : out;
}

std::string Absolute(Environment& env, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string absolute = env.CurrentDir();
  absolute += '/';
  absolute += path;
  return absolute;
}

std::string StartedPath(Environment& env, const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return "";
  std::string name = argv0;
  // A name with a slash is not looked for on PATH, and is returned here without a check that it
  // exists.
  if (name.find('/') != std::string::npos) return Absolute(env, name);
  std::string path = env.Variable("PATH").value_or("");
  std::string_view dirs = path;
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs.remove_prefix(colon == std::string_view::npos ? dirs.size() : colon + 1);
    // An empty part of PATH stands for the current directory: "tool" is tried as "./tool", and
    // Absolute then puts the directory before it.
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate += '/';
    candidate += name;
    if (env.IsExecutableFile(candidate)) return Absolute(env, candidate);
  }
  return "";
}

}  // namespace

Environment& SystemEnvironment() {
  static SystemEnv env;
  return env;
}

ProgramLocation FindProgramLocation(Environment& env, const char* argv0) {
  std::string path = StartedPath(env, argv0);
  // The check is repeated here because a name with a slash has not been checked yet.
  if (path.empty() || !env.IsExecutableFile(path)) {
    path = env.RunningProgramPath();
    // The last resort is not checked; it only gives the caller a usable directory.
    if (path.empty()) path = Absolute(env, "yulden");
  }
  path = Tidy(path);
  // Tidy's result starts with "/", so a slash is found. In "/home/bbs/lord/yulden" it is at 14,
  // and the first 15 characters become dir.
  std::size_t slash = path.rfind('/');
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool LocalScreenIsUtf8(Environment& env) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const std::string value = UpperAscii(env.Variable(name).value_or(""));
    if (value.empty()) continue;
    // The first value that is not empty decides, even when the answer is no: LC_ALL "C" hides a
    // LANG of "en_US.UTF-8".
    return value.find("UTF-8") != std::string::npos || value.find("UTF8") != std::string::npos;
  }
  return false;
}

CallerCharsetSetting CallerCharsetFrom(Environment& env) {
  const std::string value = env.Variable("YULDEN_CHARSET").value_or("");
  const std::string upper = UpperAscii(value);
  CallerCharsetSetting setting;
  if (upper == "UTF-8" || upper == "UTF8") {
    setting.charset = CallerCharset::kUtf8;
  } else if (upper == "AUTO") {
    setting.charset = CallerCharset::kAuto;
  } else if (!upper.empty() && upper != "CP437") {
    // Kept as it was typed, not in the upper case used for comparing.
    setting.unknown = value;
  }
  return setting;
}

TelnetSetting TelnetSettingFrom(Environment& env) {
  const std::string value = env.Variable("YULDEN_TELNET").value_or("");
  TelnetSetting setting;
  if (UpperAscii(value) == "NEGOTIATE") {
    setting.doorNegotiates = true;
  } else if (!value.empty()) {
    setting.unknown = value;
  }
  return setting;
}

std::string BbsName(Environment& env) {
  std::string name = env.Variable("YULDEN_BBS_NAME").value_or("");
  if (!name.empty()) return name;
  return env.HostName();
}

}  // namespace yulden
