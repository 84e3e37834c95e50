/*
 * Gives a test its own directory under /tmp and small helpers to write, read and list files in it.
 * The constructor makes the directory, the helpers put its path before each name, and the
 * destructor deletes the whole tree.
 */
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace yulden {

// A fresh directory for one test, removed with everything in it afterwards.
class TestDir {
 public:
  TestDir() {
    // A writable array, because mkdtemp puts the real name over the X's in place.
    char name[] = "/tmp/yulden-hostfiles-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = std::string(name) + "/";
  }
  ~TestDir() { RemoveTree(path_); }
  // A copy would delete the directory while the other object still uses it.
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  // The directory, ending in "/".
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

  void Put(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + name, std::ios::binary) << bytes;
  }
  // A missing file reads as "", so only Has tells it from an empty one.
  std::string Get(const std::string& name) const {
    std::ifstream in(path_ + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  bool Has(const std::string& name) const {
    struct stat st;
    return lstat((path_ + name).c_str(), &st) == 0;
  }
  // The names in the directory, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(path_.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    // readdir promises no order.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  static void RemoveTree(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string p = dir + n;
        struct stat st;
        // lstat does not follow links, so a link to a directory is unlinked and its target left
        // alone.
        if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          // A test may have taken away the rights needed to list or empty this directory.
          chmod(p.c_str(), 0700);
          RemoveTree(p + "/");
        } else {
          unlink(p.c_str());
        }
      }
      closedir(d);
    }
    rmdir(dir.c_str());
  }

  std::string path_;
};

}  // namespace yulden
