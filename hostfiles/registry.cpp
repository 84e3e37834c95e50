#include "hostfiles/registry.h"

#include <algorithm>

#include "hostfiles/crlf_text.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"

namespace yulden {
namespace {

constexpr const char* kTitle = "`@T`0i`$s `9T`@h`0e `$Y`9u`@l`0d`$e`9n`@.`0.`$.`9.";
constexpr char kEndOfFileMark = 26;  // Ctrl-Z

}  // namespace

std::string RegistryPath(const std::string& programDir) { return programDir + "3rdparty.dat"; }

RegistryEntry MakeRegistryEntry(const std::string& programDir, const std::string& programFile) {
  return {programDir + programFile + " *", kTitle};
}

Lines ReadRegistry(const std::string& path) {
  std::string bytes = ReadWholeFile(path);
  // A file from DOS may end in a Ctrl-Z, its end-of-file mark (line ends
  // and more marks around it are left over from editors): when the file
  // ends in marks and line ends, the text ends before them, so that the
  // lines written back end the file the same way.
  std::size_t end = bytes.size();
  bool marked = false;
  while (end > 0 &&
         (bytes[end - 1] == '\r' || bytes[end - 1] == '\n' || bytes[end - 1] == kEndOfFileMark)) {
    marked = marked || bytes[end - 1] == kEndOfFileMark;
    --end;
  }
  if (marked) bytes.resize(end);
  Lines lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t lineEnd = bytes.find('\n', start);
    std::size_t next = lineEnd == std::string::npos ? bytes.size() : lineEnd + 1;
    if (lineEnd == std::string::npos) lineEnd = bytes.size();
    if (lineEnd > start && bytes[lineEnd - 1] == '\r') --lineEnd;
    lines.push_back(bytes.substr(start, lineEnd - start));
    start = next;
  }
  return lines;
}

void DropEmptyLines(Lines& lines) {
  std::erase_if(lines, [](const std::string& line) { return line.empty(); });
}

bool IsInstalled(const Lines& lines, const RegistryEntry& entry) {
  return std::find(lines.begin(), lines.end(), entry.commandLine) != lines.end();
}

void RemoveEntry(Lines& lines, const RegistryEntry& entry) {
  auto it = std::find(lines.begin(), lines.end(), entry.commandLine);
  if (it == lines.end()) return;
  auto last = it + 1;
  if (last != lines.end()) ++last;  // the title line goes with it
  lines.erase(it, last);
}

void WriteRegistry(const std::string& path, const Lines& lines) {
  ReplaceFile(path, CrLfText(lines));
}

void CreateRegistry(const std::string& path) { ReplaceFile(path, CrLfText({kRegistryComment})); }

}  // namespace yulden
