#pragma once

#include <set>
#include <string>
#include <vector>

namespace yulden::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory's path with a trailing "/".
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Has(const std::string& name) const;
  // The names of the entries in the directory.
  std::set<std::string> Names() const;
  // Moves the directory; Path() follows.
  void RenameTo(const std::string& newPath);

 private:
  std::string path_;
};

struct PipedRun {
  int exitCode = -1;       // -1 when the program did not end by itself
  std::string output;      // everything written on standard output
};

// Runs `program` with `args` in the directory `workDir`, with `input` as the
// whole of its standard input through a pipe (closed after the input), and
// collects standard output. fileSizeLimit > 0 caps the size of every file
// the program writes (as on a full disk: writes beyond it fail). A program
// still running after a minute is killed.
PipedRun RunWithPipedInput(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workDir, const std::string& input,
                           long fileSizeLimit = 0);

// The 25 rows of an 80-column terminal after it received `output`, each
// without its trailing blanks.
std::vector<std::string> RenderScreen(const std::string& output);

// Text lines ended by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines);

}  // namespace yulden::test
