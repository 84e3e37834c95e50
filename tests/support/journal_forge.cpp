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

// The file's form with a version: a 64-byte header line, then parts of 16
// KiB (a run's line of 192 bytes: "RUN machine boot process started locks
// host", started the process's start in clock ticks since the boot, locks
// "all" or "one"; eight lock entries of 104; two slots of 7168 bytes, at 1024
// and 8192, each 64 marks and a record, "YULDEN PAYOUT 4 <length> <sum>",
// its body "generation <n> player ..." and each append's line "append
// existed device inode before change-time-ns length name"); four parts when
// the file is made. The record and its appends are written out here anew, on
// purpose, not through the program's encoder: a forged file follows the form
// as this file states it, so a change of the program's encoder that breaks
// the form is caught, not followed.
namespace v4 {
constexpr std::size_t kHeaderSize = 64, kPartSize = 16384, kRunLineSize = 192, kEntriesAt = 192,
                      kEntrySize = 104, kSlotsAt = 1024, kSlotSize = 7168, kMarks = 64;
constexpr int kEntries = 8;
constexpr std::size_t kSize = kHeaderSize + 4 * kPartSize;
const std::string kMagic = "YULDEN.DTJ runs and pay-outs, format 4";

std::string Padded(std::string line, std::size_t size) {
  if (line.size() >= size) line.resize(size - 1);
  line.resize(size - 1, ' ');
  return line + '\n';
}
std::size_t PartAt(int part) { return kHeaderSize + static_cast<std::size_t>(part) * kPartSize; }

std::string SumText(const std::string& body) {
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(old::Sum(body)));
  return sum;
}

std::string Appends(const ForgedRecord& r, bool changeTimes) {
  std::string body;
  for (const ForgedAppend& a : r.appends) {
    body += "append " + std::to_string(a.existed ? 1 : 0) + " " + std::to_string(a.device) + " " +
            std::to_string(a.inode) + " " + std::to_string(a.before) + " " +
            (changeTimes ? std::to_string(a.changedNs) + " " : "") +
            std::to_string(a.bytes.size()) + " " + a.name + "\n" + a.bytes + "\n";
  }
  return body;
}

std::string Record(const ForgedRecord& r, long long generation) {
  const std::string body = "generation " + std::to_string(generation) + " player " +
                           std::to_string(r.player) + " day " + std::to_string(r.day) +
                           " appends " + std::to_string(r.appends.size()) + "\n" + Appends(r, true);
  return "YULDEN PAYOUT 4 " + std::to_string(body.size()) + " " + SumText(body) + "\n" + body;
}

std::string RunLine(const ForgedPart& p) {
  return Padded(!p.rawHeader.empty()
                    ? p.rawHeader
                    : "RUN " + p.machine + " " + p.boot + " " + std::to_string(p.process) + " " +
                          std::to_string(p.started) + " " + (p.locksReach ? "all " : "one ") +
                          p.host,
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
}  // namespace v4

// Formats 2 and 3, before the record was kept in two slots: parts of 8 KiB,
// the run's line "RUN machine boot process locks host", at 1024 the 64 marks
// and at 1088 the one record, "YULDEN PAYOUT <format> <length> <sum>", its
// body "player ..." without a generation; format 2's appends without their
// change time.
namespace v3 {
constexpr std::size_t kPartSize = 8192, kRunLineSize = 128, kMarksAt = 1024;
constexpr std::size_t kSize = v4::kHeaderSize + 4 * kPartSize;

std::string File(const ForgedRecord& r, int format) {
  std::string bytes(kSize, '\0');
  bytes.replace(0, v4::kHeaderSize,
                v4::Padded("YULDEN.DTJ runs and pay-outs, format " + std::to_string(format),
                           v4::kHeaderSize));
  const std::size_t at = v4::kHeaderSize + static_cast<std::size_t>(r.owner) * kPartSize;
  const std::string head = v4::Padded("RUN " + ThisMachine() + " " + ThisBoot() + " " +
                                          std::to_string(DeadProcess()) + " all " + ThisHost(),
                                      v4::kRunLineSize) +
                           v4::Entries({});
  bytes.replace(at, head.size(), head);
  const std::string body = "player " + std::to_string(r.player) + " day " + std::to_string(r.day) +
                           " appends " + std::to_string(r.appends.size()) + "\n" +
                           v4::Appends(r, format >= 3);
  const std::string record = std::string(v4::kMarks, '0') + "YULDEN PAYOUT " +
                             std::to_string(format) + " " + std::to_string(body.size()) + " " +
                             v4::SumText(body) + "\n" + body;
  bytes.replace(at + kMarksAt, record.size(), record);
  return bytes;
}
}  // namespace v3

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

JournalForge::JournalForge() : bytes_(v4::kSize, '\0') {
  bytes_.replace(0, v4::kHeaderSize, v4::Padded(v4::kMagic, v4::kHeaderSize));
}

void JournalForge::SetPart(int part, const ForgedPart& forged) {
  const std::size_t at = v4::PartAt(part);
  if (bytes_.size() < at + v4::kPartSize) bytes_.resize(at + v4::kPartSize, '\0');
  const std::string head = v4::RunLine(forged) + v4::Entries(forged);
  bytes_.replace(at, head.size(), head);
}

void JournalForge::SetRecord(const ForgedRecord& record, int slot, long long generation) {
  // A record is kept in its run's part: one of a run that is gone, unless
  // the test laid that part itself.
  const int part = static_cast<int>(record.owner);
  const std::size_t at = v4::PartAt(part);
  if (bytes_.size() < at + v4::kPartSize || bytes_[at] == '\0')
    SetPart(part, {ThisHost(), ThisBoot(), DeadProcess(), "", {}, ThisMachine()});
  const std::size_t slotAt = at + v4::kSlotsAt + static_cast<std::size_t>(slot) * v4::kSlotSize;
  std::string bytes = std::string(v4::kMarks, '0') + v4::Record(record, generation);
  if (bytes.size() > v4::kSlotSize) bytes.resize(v4::kSlotSize);
  bytes_.replace(slotAt, bytes.size(), bytes);
  recordAt_ = slotAt + v4::kMarks;
  recordEnd_ = slotAt + bytes.size();
}

std::string JournalForge::OldFormat(const ForgedRecord& record) {
  std::string bytes(old::kSize, '\0');
  const std::string r = std::string(old::kMarks, '0') + old::Record(record);
  bytes.replace(old::kMarksAt, r.size(), r);
  return bytes;
}

std::string JournalForge::FormatTwo(const ForgedRecord& record) { return v3::File(record, 2); }

std::string JournalForge::FormatThree(const ForgedRecord& record) { return v3::File(record, 3); }

std::size_t JournalForge::Size() { return v4::kSize; }

}  // namespace yulden::e2e
