#pragma once

#include <string>

namespace yulden {

// The directory part of a path ("" or ending in "/") and its last part.
std::string DirectoryOf(const std::string& path);
std::string FileNameOf(const std::string& path);

}  // namespace yulden
