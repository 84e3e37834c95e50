#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/scoped_fd.h"

namespace yulden {

// How the file layer's operations fail: each throws std::runtime_error
// whose text names what it could not do, the file and the reason.

// A write that failed (a full disk, an I/O error): what a later try may
// make, unlike a file that cannot be opened at all.
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws "<what> <path>: <the reason for error>".
[[noreturn]] void ThrowFileFault(const std::string& what, const std::string& path, int error);

// Writes all of `bytes` to the regular file open on `fd`; a write that
// fails is thrown as a WriteError.
void WriteOrFail(int fd, std::string_view bytes, const std::string& path);

// Closes `fd` now; a failing close is thrown (EINTR from close leaves the
// descriptor closed and the data written, and is none).
void CloseChecked(ScopedFd& fd, const std::string& path);

}  // namespace yulden
