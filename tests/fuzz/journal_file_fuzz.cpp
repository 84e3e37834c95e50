// Any bytes as a whole YULDEN.DTJ ("@M" and "@B" stand for this machine's
// id and boot, so that runs of this machine that are gone are found; the
// seeds' run lines are short by what the usual 32 and 36 characters of
// the two add, so that the parts after them fall in place), then
// the recovery of a visit and the read-only report: no file is touched but
// the mail and news the program appends to, its stamps, its own files and
// its lock files; the recovery ends, and a second one finds nothing left.
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "base/text.h"
#include "hostfiles/journal_layout.h"
#include "hostfiles/payout_journal.h"
#include "hostfiles/run_files.h"
#include "platform/machine.h"
#include "tests/fuzz/scratch_dir.h"

namespace {

std::string Expanded(std::string bytes) {
  const yulden::MachineBoot& self = yulden::ThisMachineBoot();
  for (const auto& [mark, text] :
       {std::pair<std::string, std::string>{"@M", self.machine}, {"@B", self.boot}}) {
    for (std::size_t at = bytes.find(mark); at != std::string::npos;
         at = bytes.find(mark, at + text.size()))
      bytes.replace(at, mark.size(), text);
  }
  return bytes;
}

bool MayChange(const std::string& name) {
  const std::string upper = yulden::UpperAscii(name);
  return yulden::IsAppendName(upper) || yulden::IsOwnLockName(upper) || upper == "YULDEN.DTE" ||
         upper == "DEBUG.MUL" || upper.starts_with("YULDEN.DTJ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace yulden;
  if (size > 200000) return 0;
  // Never destroyed: the run's files it holds would be let go at the exit,
  // after the machine's identity they ask for is gone.
  static fuzz::QuietFileUser& user = *new fuzz::QuietFileUser;
  const std::string dir = fuzz::FreshScratchDir("lord");
  fuzz::PutFile(dir + "YULDEN.DTJ",
                Expanded(std::string(reinterpret_cast<const char*>(data), size)));
  fuzz::PutFile(dir + "PLAYER.DAT", "players");
  fuzz::PutFile(dir + "victim.txt", "victim");
  fuzz::PutFile(dir + "YULDEN.DTX", "K\r\n");  // somebody's, unknown: never removed

  // Each input is a run of its own, in a process of its own (a run keeps
  // its parts for its life).
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    (void)ReportJournal(dir);
    try {
      RecoverGoneRuns(user, dir);
      RecoverGoneRuns(user, dir);
    } catch (const std::exception&) {
      // A fault is the run's end, never a crash or a hang.
    }
    (void)ReportJournal(dir);
    _exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    std::abort();
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "PLAYER.DAT" && fuzz::GetFile(dir + name) != "players") std::abort();
    if (name == "victim.txt" && fuzz::GetFile(dir + name) != "victim") std::abort();
    if (name != "PLAYER.DAT" && name != "victim.txt" && !MayChange(name)) std::abort();
  }
  if (!std::filesystem::exists(dir + "PLAYER.DAT") || !std::filesystem::exists(dir + "victim.txt"))
    std::abort();
  return 0;
}
