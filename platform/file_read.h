#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace yulden {

// Reads of a file found without regard to case (platform/case_blind_lookup),
// opened as platform/file_open opens a regular file, following a symbolic
// link.

// Size of the file, or nothing when it does not exist.
std::optional<long long> FileSize(const std::string& path);
std::string ReadWholeFile(const std::string& path);
// Up to `count` bytes from `offset` on, or nothing when the file does not
// exist.
std::optional<std::string> ReadFilePart(const std::string& path, long long offset,
                                        std::size_t count);

// Up to `count` bytes from `offset` of the file open on `fd`, which held
// `size` bytes when it was opened: no more room is taken than that leaves,
// and the read stops where the file then ended.
std::string ReadPart(int fd, long long offset, std::size_t count, long long size,
                     const std::string& path);

}  // namespace yulden
