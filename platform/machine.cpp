#include "platform/machine.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

namespace yulden {
namespace {

template <std::size_t kRoom = 128>
std::string ReadSmallFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[kRoom];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "";
}

// Letters, digits, '-' and '.' only: the values are written into a record
// whose fields are separated by blanks.
std::string Token(const std::string& text) {
  std::string token;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.')
      token += c;
  }
  return token.empty() ? "-" : token.substr(0, 64);
}

MachineBoot Ask() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string machine = Token(ReadSmallFile("/etc/machine-id"));
  // A machine without an id of its own (a bare container) is told by its
  // host name, all such a machine has.
  if (machine == "-") machine = Token(ReadSmallFile("/var/lib/dbus/machine-id"));
  if (machine == "-") machine = "host-" + Token(host);
  const int process = static_cast<int>(::getpid());
  return {Token(host), machine.substr(0, 64),
          Token(ReadSmallFile("/proc/sys/kernel/random/boot_id")).substr(0, 64), process,
          ProcessStarted(process)};
}

// The start time in a process's stat line: "pid (name) state ppid ...", the
// name may hold blanks and ')' itself; the start is the 20th field after
// the name's last ')'.
long long StartInStat(std::string_view stat) {
  const std::size_t name = stat.rfind(')');
  if (name == std::string_view::npos) return 0;
  std::size_t at = name + 1;
  for (int field = 0; field < 20; ++field) {
    while (at < stat.size() && stat[at] == ' ') ++at;
    if (field == 19) break;
    while (at < stat.size() && stat[at] != ' ') ++at;
  }
  long long started = 0;
  const char* end = stat.data() + stat.size();
  const auto [stop, error] = std::from_chars(stat.data() + std::min(at, stat.size()), end, started);
  if (error != std::errc() || (stop != end && *stop != ' ') || started <= 0) return 0;
  return started;
}

}  // namespace

const MachineBoot& ThisMachineBoot() {
  static const MachineBoot machine = Ask();
  return machine;
}

long long ProcessStarted(long long process) {
  if (process <= 0 || process > 0x7fffffff) return 0;
  const std::string path = "/proc/" + std::to_string(process) + "/stat";
  // The line's fields up to the start fit well within 1 KiB.
  return StartInStat(ReadSmallFile<1024>(path.c_str()));
}

bool ProcessRunning(long long process, long long started) {
  if (process <= 0 || process > 0x7fffffff) return false;
  if (::kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH) return false;
  if (started <= 0) return true;
  const long long now = ProcessStarted(process);
  return now == 0 || now == started;
}

}  // namespace yulden
