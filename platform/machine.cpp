/*
 * Gathers the host name, the kernel's boot id and the process number once, and hands out the same
 * record from then on. Both texts pass through Token, so they fit a blank-separated record.
 */
#include "platform/machine.h"

#include <fcntl.h>
#include <unistd.h>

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
std::string Token(std::string text) {
  std::string token;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.')
      token += c;
  }
  // A lone '-' stands in for an empty value, so the record keeps its number of fields.
  return token.empty() ? "-" : token;
}

MachineBoot Ask() {
  char host[256] = {};
  // The last byte is held back and stays zero, so a name cut short still ends.
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return {Token(host), Token(ReadSmallFile("/proc/sys/kernel/random/boot_id")),
          static_cast<int>(::getpid())};
}

}  // namespace

const MachineBoot& ThisMachineBoot() {
  static const MachineBoot machine = Ask();
  return machine;
}

}  // namespace yulden
