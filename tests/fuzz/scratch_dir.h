// A directory of the fuzz process's own for the files a target reads and
// writes, removed when the process ends, and the quiet run that the file
// code is given there.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "hostfiles/file_user.h"
#include "hostfiles/run_files.h"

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

// `bytes` as the file `name` of the scratch directory, in place of what it
// held; its path.
inline std::string PutScratchFile(const std::string& name, std::string_view bytes) {
  const std::string path = ScratchDir() + name;
  PutFile(path, bytes);
  return path;
}

// The subdirectory `name` of the scratch directory, made anew and empty
// (what an input before left is gone); its path, ending in "/".
inline std::string FreshScratchDir(const std::string& name) {
  const std::string dir = ScratchDir() + name + "/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  return dir;
}

// The run the file code works for: nobody waits for a lock here, nothing is
// shown and nothing is logged.
class QuietFileUser final : public FileUser {
 public:
  RunFiles& Files() override { return held_; }
  void SetColor(int, int) override {}
  void ShowAt(int, int, std::string_view) override {}
  void PauseForLock(int) override {}
  void Log(std::string_view) override {}

 private:
  RunFiles held_;
};

}  // namespace yulden::fuzz
