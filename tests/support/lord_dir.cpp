/*
 * Gives tests a LORD directory on disk and the means to fill it, read it back and compare its
 * states. Text goes out through CrLfLines and WriteFile and comes back through ReadFile and
 * ReadLines; the binary records are built as strings of bytes and take the same way. A LordDir
 * keeps only its path and whether it owns the directory, so each call sees what is on disk at that
 * moment, changes by other processes included. Lookups in any letter case go through FileNames,
 * which leaves out the runs file, whereas Snapshot takes it in.
 */
#include "tests/support/lord_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "base/text.h"
#include "tests/support/whole_file.h"

namespace yulden::e2e {

namespace fs = std::filesystem;

std::vector<std::string> DropFile::Lines() const {
  return {std::to_string(playerNumber),
          std::to_string(graphicsMode),
          value3,
          value4,
          minutesLeft,
          playerName,
          firstName,
          lastName,
          commPort,
          std::to_string(value10),
          std::to_string(baudRate),
          commMethod,
          value13,
          value14};
}

LordDir::LordDir() {
  // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable array and
  // not a string literal.
  char pattern[] = "/tmp/yulden-lord-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

LordDir::LordDir(InPlace existing) : path_(std::move(existing.path)), owned_(false) {}

LordDir::~LordDir() {
  if (!owned_) return;
  // The overload with an error code reports a failed removal there instead of throwing, which in a
  // destructor would end the process.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string LordDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

void LordDir::WriteFile(std::string_view name, std::string_view bytes) const {
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers the open too: a stream that failed to open stays failed through the write.
  if (!out) throw std::runtime_error("cannot write " + File(name));
}

void LordDir::WriteLines(std::string_view name, const std::vector<std::string>& lines) const {
  WriteFile(name, CrLfLines(lines));
}

bool LordDir::Exists(std::string_view name) const {
  std::error_code ec;
  // symlink_status looks at the link itself, not at its target; a lookup that fails counts as not
  // there.
  return fs::exists(fs::symlink_status(File(name), ec));
}

std::string LordDir::ReadFile(std::string_view name) const { return ReadWholeFile(File(name)); }

std::vector<std::string> LordDir::ReadLines(std::string_view name) const {
  std::string bytes = ReadFile(name);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\r\nb" gives "a" and "b"; "a\r\n" gives just "a", since start then equals the size; an empty
  // file gives no lines. A lone CR or LF stays inside its line.
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::set<std::string> LordDir::FileNames() const {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    const std::string name = entry.path().filename().string();
    if (name != kRunsFile) names.insert(name);
  }
  return names;
}

std::string LordDir::Spelling(std::string_view name) const {
  const std::string wanted = UpperAscii(name);
  for (const std::string& file : FileNames())
    if (UpperAscii(file) == wanted) return file;
  // The runs file ends here too, as FileNames leaves it out: its name comes back as it was asked
  // for.
  return std::string(name);
}

std::vector<std::string> LordDir::LockFiles() const {
  std::vector<std::string> locks;
  for (const std::string& name : FileNames())
    if (UpperAscii(name).back() == 'X') locks.push_back(name);
  return locks;
}

std::map<std::string, std::string> LordDir::Snapshot() const {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(path_)) {
    const std::string name = entry.path().filename().string();
    // Links are tested first because is_directory follows them: a link to a directory would
    // otherwise be recorded as "<dir>" and its target lost.
    if (entry.is_symlink())
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    else if (entry.is_directory())
      entries[name] = "<dir>";
    else
      entries[name] = ReadFile(name);
  }
  return entries;
}

void LordDir::RenameTo(const std::string& newPath) {
  // A failed rename throws before path_ changes, so the object still names, and later removes, the
  // directory where it is.
  fs::rename(path_, newPath);
  path_ = newPath;
}

void LordDir::WriteDropFile(int node, const DropFile& drop) const {
  WriteLines("INFO." + std::to_string(node), drop.Lines());
}

void LordDir::WritePlayers(const std::vector<std::string>& names) const {
  std::string bytes;
  for (const std::string& name : names) {
    std::string record(236, '\0');
    record[0] = static_cast<char>(std::min<std::size_t>(name.size(), 255));
    // Replaces as many bytes as it puts in, so the record keeps its 236 bytes: "Bob" gives 3, the
    // three letters and 232 zeros.
    record.replace(1, std::min<std::size_t>(name.size(), 20), name.substr(0, 20));
    bytes += record;
  }
  WriteFile("PLAYER.DAT", bytes);
}

void LordDir::WriteDayStamp(int playerNumber, std::int32_t day) const {
  std::string bytes = ReadFile("YULDEN.DTE");
  // Record 0 is at the start of the file, so player 3 has bytes 12 to 15, and a shorter file grows
  // to 16.
  std::size_t offset = static_cast<std::size_t>(playerNumber) * 4;
  if (bytes.size() < offset + 4) bytes.resize(offset + 4, '\0');
  auto value = static_cast<std::uint32_t>(day);
  // Lowest byte first, whatever the machine's own order: day 45000 (0xAFC8) is written as C8 AF 00
  // 00.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  WriteFile("YULDEN.DTE", bytes);
}

std::int32_t LordDir::ReadDayStamp(int playerNumber) const {
  std::string bytes = ReadFile("YULDEN.DTE");
  std::size_t offset = static_cast<std::size_t>(playerNumber) * 4;
  // A missing or short file reads as 0, just as a zero record does.
  if (bytes.size() < offset + 4) return 0;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    // Without the step through unsigned char, a byte from 0x80 up could be sign-extended and set
    // all the bits above it.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

std::string SnapshotChanges(const std::map<std::string, std::string>& before,
                            const std::map<std::string, std::string>& after) {
  std::string changes;
  auto size = [](const std::string& bytes) { return std::to_string(bytes.size()) + " bytes"; };
  for (const auto& [name, bytes] : before) {
    const auto now = after.find(name);
    if (now == after.end()) {
      changes += name + ": removed\n";
    } else if (now->second != bytes) {
      // The first byte that differs, or the shorter length when one is the start of the other:
      // "abc" turned into "abcd" is changed from byte 3 on.
      std::size_t at = 0;
      while (at < bytes.size() && at < now->second.size() && bytes[at] == now->second[at]) ++at;
      changes += name + ": changed from byte " + std::to_string(at) + " on, " + size(bytes) +
                 " before, " + size(now->second) + " after\n";
    }
  }
  for (const auto& [name, bytes] : after) {
    if (!before.contains(name)) changes += name + ": created, " + size(bytes) + "\n";
  }
  return changes;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

int LinesWith(const std::vector<std::string>& lines, const std::string& text,
              const std::string& also) {
  int n = 0;
  // An empty `also` is found in every line, so leaving it out narrows nothing.
  for (const std::string& line : lines)
    n += line.find(text) != std::string::npos && line.find(also) != std::string::npos;
  return n;
}

namespace {
std::tm LocalToday() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm;
}
}  // namespace

std::int32_t TodayDayNumber() {
  using namespace std::chrono;
  std::tm tm = LocalToday();
  // tm counts years from 1900 and months from 0. Whole calendar dates are subtracted, not clock
  // times, so a day of 23 or 25 hours cannot shift the count; 1 January 1900 is day 2.
  sys_days today = year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
                   day{static_cast<unsigned>(tm.tm_mday)};
  sys_days epoch = year{1899} / December / day{30};
  return static_cast<std::int32_t>((today - epoch).count());
}

std::string TodayDateText() {
  std::tm tm = LocalToday();
  char text[48];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
  return text;
}

}  // namespace yulden::e2e
