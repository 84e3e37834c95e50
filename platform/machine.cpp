#include "platform/machine.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace yulden {
namespace {

std::string ReadSmallFile(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[128];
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
  return {Token(host), machine.substr(0, 64),
          Token(ReadSmallFile("/proc/sys/kernel/random/boot_id")).substr(0, 64),
          static_cast<int>(::getpid())};
}

}  // namespace

const MachineBoot& ThisMachineBoot() {
  static const MachineBoot machine = Ask();
  return machine;
}

bool ProcessRunning(long long process) {
  if (process <= 0 || process > 0x7fffffff) return false;
  return ::kill(static_cast<pid_t>(process), 0) == 0 || errno != ESRCH;
}

}  // namespace yulden
