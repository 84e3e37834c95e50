#pragma once

#include <string>

namespace yulden::e2e {

// Every byte of the file at `path`, as it is now; empty when it is missing
// or cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace yulden::e2e
