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

// The file's form before it had a version: 24 parts of 768 bytes for the
// runs, 64 bytes of done marks at 18432, the one pending record ("YULDEN
// PAYOUT <length> <FNV-1a sum>" and its body) after them, 34 KiB in all.
namespace old {
constexpr std::size_t kMarksAt = 18432, kMarks = 64, kRecordAt = kMarksAt + kMarks;
constexpr std::size_t kSize = 18432 + 16384;

std::uint64_t Sum(const std::string& bytes) {
  std::uint64_t sum = 14695981039346656037ULL;
  for (unsigned char c : bytes) sum = (sum ^ c) * 1099511628211ULL;
  return sum;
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

}  // namespace old

// The file's form with a version: a 64-byte header line, then parts of 8 KiB
// (a run's line of 128 bytes: "RUN machine boot process locks host", locks
// "all" or "one"; eight lock
// entries of 104; at 1024 the 64 marks and at 1088 the run's own pending
// record, "YULDEN PAYOUT 3 <length> <sum>", each append's line "append
// existed device inode before change-time-ns length name"); four parts when
// the file is made. The record and its appends are written out here anew, on
// purpose, not through the program's encoder: a forged file follows the form
// as this file states it, so a change of the program's encoder that breaks
// the form is caught, not followed.
namespace v3 {
constexpr std::size_t kHeaderSize = 64, kPartSize = 8192, kRunLineSize = 128, kEntriesAt = 128,
                      kEntrySize = 104, kMarksAt = 1024, kMarks = 64, kRecordAt = 1088;
constexpr int kEntries = 8;
constexpr std::size_t kSize = kHeaderSize + 4 * kPartSize;
const std::string kMagic = "YULDEN.DTJ runs and pay-outs, format 3";

std::string Padded(std::string line, std::size_t size) {
  if (line.size() >= size) line.resize(size - 1);
  line.resize(size - 1, ' ');
  return line + '\n';
}
std::size_t PartAt(int part) { return kHeaderSize + static_cast<std::size_t>(part) * kPartSize; }

// The record; `format` 2 writes it as format 2 did, without the change
// times.
std::string Record(const ForgedRecord& r, int format = 3) {
  std::string body = "player " + std::to_string(r.player) + " day " + std::to_string(r.day) +
                     " appends " + std::to_string(r.appends.size()) + "\n";
  for (const ForgedAppend& a : r.appends) {
    body += "append " + std::to_string(a.existed ? 1 : 0) + " " + std::to_string(a.device) + " " +
            std::to_string(a.inode) + " " + std::to_string(a.before) + " " +
            (format == 2 ? "" : std::to_string(a.changedNs) + " ") +
            std::to_string(a.bytes.size()) + " " + a.name + "\n" + a.bytes + "\n";
  }
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(old::Sum(body)));
  return "YULDEN PAYOUT " + std::to_string(format) + " " + std::to_string(body.size()) + " " + sum +
         "\n" + body;
}

std::string RunLine(const ForgedPart& p) {
  return Padded(!p.rawHeader.empty()
                    ? p.rawHeader
                    : "RUN " + p.machine + " " + p.boot + " " + std::to_string(p.process) + " " +
                          (p.locksReach ? "all " : "one ") + p.host,
                kRunLineSize);
}

std::string Entries(const ForgedPart& p) {
  std::string bytes;
  for (int i = 0; i < kEntries; ++i) {
    if (i < static_cast<int>(p.locks.size())) {
      const ForgedLock& l = p.locks[static_cast<std::size_t>(i)];
      bytes += Padded("L " + std::to_string(l.device) + " " + std::to_string(l.inode) + " " +
                          std::to_string(l.writtenNs) + " " + l.name,
                      kEntrySize);
    } else {
      bytes += std::string(kEntrySize - 1, ' ') + "\n";
    }
  }
  return bytes;
}
}  // namespace v3

// Format 2, the same layout before the appends kept their change time: the
// header says "format 2" and the record "YULDEN PAYOUT 2", its appends
// "append existed device inode before length name".
const std::string kFormatTwoMagic = "YULDEN.DTJ runs and pay-outs, format 2";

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
  return token.empty() ? "-" : token.substr(0, 64);
}

}  // namespace

std::string ThisHost() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return Token(host);
}

std::string ThisMachine() {
  std::string id = Token(ReadSmall("/etc/machine-id"));
  if (id == "-") id = Token(ReadSmall("/var/lib/dbus/machine-id"));
  if (id == "-") id = "host-" + ThisHost();
  return id.substr(0, 64);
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

JournalForge::JournalForge() : bytes_(v3::kSize, '\0') {
  bytes_.replace(0, v3::kHeaderSize, v3::Padded(v3::kMagic, v3::kHeaderSize));
}

void JournalForge::SetPart(int part, const ForgedPart& forged) {
  const std::size_t at = v3::PartAt(part);
  if (bytes_.size() < at + v3::kPartSize) bytes_.resize(at + v3::kPartSize, '\0');
  const std::string head = v3::RunLine(forged) + v3::Entries(forged);
  bytes_.replace(at, head.size(), head);
}

void JournalForge::SetRecord(const ForgedRecord& record) {
  // A record is kept in its run's part: one of a run that is gone, unless
  // the test laid that part itself.
  const int part = static_cast<int>(record.owner);
  const std::size_t at = v3::PartAt(part);
  if (bytes_.size() < at + v3::kPartSize || bytes_[at] == '\0')
    SetPart(part, {ThisHost(), ThisBoot(), DeadProcess(), "", {}, ThisMachine()});
  const std::string bytes = std::string(v3::kMarks, '0') + v3::Record(record);
  bytes_.replace(at + v3::kMarksAt, bytes.size(), bytes);
  recordAt_ = at + v3::kRecordAt;
  recordEnd_ = at + v3::kMarksAt + bytes.size();
}

std::string JournalForge::OldFormat(const ForgedRecord& record) {
  std::string bytes(old::kSize, '\0');
  const std::string r = std::string(old::kMarks, '0') + old::Record(record);
  bytes.replace(old::kMarksAt, r.size(), r);
  return bytes;
}

std::string JournalForge::FormatTwo(const ForgedRecord& record) {
  JournalForge forge;
  forge.SetRecord(record);
  std::string bytes = forge.Bytes();
  bytes.replace(0, v3::kHeaderSize, v3::Padded(kFormatTwoMagic, v3::kHeaderSize));
  const std::string r = v3::Record(record, 2);
  bytes.replace(forge.RecordAt(), forge.RecordEnd() - forge.RecordAt(), r);
  bytes.resize(v3::kSize, '\0');
  return bytes;
}

std::size_t JournalForge::Size() { return v3::kSize; }

}  // namespace yulden::e2e
