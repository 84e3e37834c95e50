#include "platform/file_fault.h"

#include <cerrno>
#include <cstring>

#include "platform/fd_io.h"

namespace yulden {

void ThrowFileFault(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

void WriteOrFail(int fd, std::string_view bytes, const std::string& path) {
  if (int error = WriteAllToFile(fd, bytes))
    throw WriteError("cannot write " + path + ": " + std::strerror(error));
}

void CloseChecked(ScopedFd& fd, const std::string& path) {
  // EINTR from close leaves the descriptor closed and the data written.
  if (fd.Close() != 0 && errno != EINTR) ThrowFileFault("cannot close", path, errno);
}

}  // namespace yulden
