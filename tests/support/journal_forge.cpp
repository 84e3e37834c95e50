#include "tests/support/journal_forge.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace yulden::e2e {
namespace {

// The file's form before it had a version: 24 parts of 768 bytes (a header
// line of 128, then six lock entries of 104), 64 bytes of done marks, the
// record ("YULDEN PAYOUT <length> <FNV-1a sum>" and its body), 34 KiB in all.
namespace old {
constexpr std::size_t kPartSize = 768, kHeaderSize = 128, kEntrySize = 104;
constexpr int kParts = 24, kEntries = 6;
constexpr std::size_t kMarksAt = 18432, kMarks = 64, kRecordAt = kMarksAt + kMarks;
constexpr std::size_t kSize = 18432 + 16384;

std::uint64_t Sum(const std::string& bytes) {
  std::uint64_t sum = 14695981039346656037ULL;
  for (unsigned char c : bytes) sum = (sum ^ c) * 1099511628211ULL;
  return sum;
}

std::string Padded(std::string line, std::size_t size) {
  if (line.size() >= size) line.resize(size - 1);
  line += '\n';
  line.resize(size, ' ');
  return line;
}

std::string Record(const ForgedRecord& r) {
  std::string body = "owner " + std::to_string(r.owner) + " player " + std::to_string(r.player) +
                     " day " + std::to_string(r.day) + " appends " +
                     std::to_string(r.appends.size()) + "\n";
  for (const ForgedAppend& a : r.appends) {
    body += "append " + std::to_string(a.existed ? 1 : 0) + " " + std::to_string(a.device) + " " +
            std::to_string(a.inode) + " " + std::to_string(a.before) + " " +
            std::to_string(a.bytes.size()) + " " + a.name + "\n" + a.bytes + "\n";
  }
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Sum(body)));
  return "YULDEN PAYOUT " + std::to_string(body.size()) + " " + sum + "\n" + body;
}

std::string Part(const ForgedPart& p) {
  const std::string header = !p.rawHeader.empty()
                                 ? p.rawHeader
                                 : "RUN " + p.host + " " + p.boot + " " + std::to_string(p.process);
  std::string bytes = Padded(header, kHeaderSize);
  for (int i = 0; i < kEntries; ++i) {
    if (i < static_cast<int>(p.locks.size())) {
      const ForgedLock& l = p.locks[static_cast<std::size_t>(i)];
      bytes += Padded("L " + std::to_string(l.device) + " " + std::to_string(l.inode) + " " +
                          std::to_string(l.writtenNs) + " " + l.name,
                      kEntrySize);
    } else {
      bytes += std::string(kEntrySize, ' ');
    }
  }
  bytes.resize(kPartSize, ' ');
  return bytes;
}
}  // namespace old

std::string ReadSmall(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Letters, digits, '-' and '.', as the program keeps its machine's names.
std::string Token(const std::string& text) {
  std::string token;
  for (char c : text)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.')
      token += c;
  return token.empty() ? "-" : token;
}

}  // namespace

std::string ThisHost() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return Token(host);
}

std::string ThisBoot() { return Token(ReadSmall("/proc/sys/kernel/random/boot_id")); }

long long DeadProcess() {
  // Counted down from the top of the default range: a free number is found
  // at once, and it stays free for the few seconds of a test.
  for (pid_t pid = 4'000'000; pid > 1000; --pid)
    if (::kill(pid, 0) != 0 && errno == ESRCH) return pid;
  return 999'999;
}

ForgedLock MarkOfFile(const std::string& path, const std::string& name) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("no file " + path);
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec, name};
}

JournalForge::JournalForge() : bytes_(old::kSize, '\0') {}

void JournalForge::SetPart(int part, const ForgedPart& forged) {
  bytes_.replace(static_cast<std::size_t>(part) * old::kPartSize, old::kPartSize, old::Part(forged));
}

void JournalForge::SetRecord(const ForgedRecord& record) {
  const std::string bytes = std::string(old::kMarks, '0') + old::Record(record);
  bytes_.replace(old::kMarksAt, bytes.size(), bytes);
  recordEnd_ = old::kMarksAt + bytes.size();
}

std::size_t JournalForge::RecordAt() const { return old::kRecordAt; }

std::string JournalForge::OldFormat(const ForgedRecord& record) {
  std::string bytes(old::kSize, '\0');
  const std::string r = std::string(old::kMarks, '0') + old::Record(record);
  bytes.replace(old::kMarksAt, r.size(), r);
  return bytes;
}

std::size_t JournalForge::Size() { return old::kSize; }

}  // namespace yulden::e2e
