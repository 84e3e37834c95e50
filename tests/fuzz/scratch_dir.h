// A directory of the fuzz process's own for the files a target reads and
// writes, removed when the process ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace yulden::fuzz {

// The directory, ending in "/".
inline const std::string& ScratchDir() {
  // Never destroyed: the removal at exit still needs the name.
  static const std::string* const dir = [] {
    char pattern[] = "/tmp/yulden-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    auto* name = new std::string(std::string(pattern) + "/");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDir(), ignored);
    });
    return name;
  }();
  return *dir;
}

inline void PutFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

inline std::string GetFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace yulden::fuzz
