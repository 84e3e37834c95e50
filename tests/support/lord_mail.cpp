#include "tests/support/lord_mail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "tests/support/event_audit.h"

namespace yulden::e2e {
namespace {

namespace fs = std::filesystem;

// Writes `bytes` over the file in place (the same inode), cut to their size.
void Overwrite(const std::string& path, const std::string& bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  fs::resize_file(path, bytes.size());
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n    " + line;
  return text;
}

bool Later(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// LORD comes to a file later than the program's last change of it: where
// the kernel keeps file times in clock ticks (a few ms), a change in the
// same tick would keep the file's change time, which nothing of LORD's ever
// does. Waits, a millisecond at a time, until a file written now gets a
// later change time than `path` has.
void AfterItsLastChange(const std::string& path) {
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return;
  const std::string probe = path + ".tick";
  for (int i = 0; i < 1000; ++i) {
    { std::ofstream(probe, std::ios::binary | std::ios::trunc) << 'x'; }
    struct stat now {};
    if (::stat(probe.c_str(), &now) == 0 && Later(now.st_ctim, target.st_ctim)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fs::remove(probe);
}

}  // namespace

const std::string kLordsLine = "`0A line of LORD's own, `2not the program's";

bool IsLordsLine(const std::string& line) {
  return line == kLordsLine || line == "LORD" ||
         (!line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c == '~'; }));
}

const char* LordActionName(LordAction action) {
  switch (action) {
    case LordAction::kNone:
      return "Nothing";
    case LordAction::kConsume:
      return "Consume";
    case LordAction::kTruncate:
      return "Truncate";
    case LordAction::kRewriteShorter:
      return "RewriteShorter";
    case LordAction::kAppendOwnLine:
      return "AppendOwnLine";
    case LordAction::kReplaceSameSize:
      return "ReplaceSameSize";
    case LordAction::kNewInode:
      return "NewInode";
  }
  return "?";
}

const std::vector<LordAction>& AllLordActions() {
  static const std::vector<LordAction> all = {
      LordAction::kConsume,       LordAction::kTruncate,        LordAction::kRewriteShorter,
      LordAction::kAppendOwnLine, LordAction::kReplaceSameSize, LordAction::kNewInode};
  return all;
}

void MailLedger::Take(const std::string& wanted, std::vector<std::string>& into) {
  const LordDir& dir = day_.dir;
  const std::string name = dir.Spelling(wanted);
  const std::string path = dir.File(name);
  const bool there = dir.Exists(name);
  if (there && current_ != LordAction::kNone) AfterItsLastChange(path);
  const std::string bytes = dir.ReadFile(name);
  auto read = [&] {
    for (const std::string& line : dir.ReadLines(name))
      if (!IsLordsLine(line)) into.push_back(line);
  };
  switch (current_) {
    case LordAction::kNone:
      break;
    case LordAction::kConsume:
      if (!there) break;
      read();
      fs::remove(path);
      break;
    case LordAction::kTruncate:
      if (!there) break;
      read();
      fs::resize_file(path, 0);
      break;
    case LordAction::kRewriteShorter:
      if (!there) break;
      read();
      Overwrite(path, "LORD\r\n");
      break;
    case LordAction::kAppendOwnLine: {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out << kLordsLine << "\r\n";
      break;
    }
    case LordAction::kReplaceSameSize:
      if (!there || bytes.empty()) break;
      read();
      Overwrite(path, bytes.size() < 2 ? std::string(bytes.size(), '~')
                                       : std::string(bytes.size() - 2, '~') + "\r\n");
      break;
    case LordAction::kNewInode: {
      if (!there) break;
      const std::string copy = path + ".new";
      {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      fs::rename(copy, path);
      break;
    }
  }
}

void MailLedger::Act(LordAction action) {
  current_ = action;
  Take("MAIL0.DAT", ownMailRead_);
  Take("Mail1.DAT", friendMailRead_);
  current_ = LordAction::kNone;
}

AnnsDay MailLedger::Tally() const {
  const LordDir& dir = day_.dir;
  // The mail as it was delivered, LORD's lines left out.
  auto delivered = [&](const std::vector<std::string>& read, const std::string& name) {
    std::vector<std::string> lines = read;
    for (const std::string& line : dir.ReadLines(dir.Spelling(name)))
      if (!IsLordsLine(line)) lines.push_back(line);
    return lines;
  };
  return TallyAnnsDay(day_, delivered(ownMailRead_, "MAIL0.DAT"),
                      delivered(friendMailRead_, "Mail1.DAT"));
}

VisitRecord AnnCallsAgain(const AnnAndBobDay& day, int node, int seed, char present,
                          std::string& wrong) {
  ProgramRun run(day.dir, day.Node(node, seed));
  std::mt19937 choices(static_cast<std::uint32_t>(seed));
  // Screens come late only where a lock is wrongly waited for; the visit
  // is then let run its course.
  VisitRecord visit = WalkVisit(run, choices, {}, Timeout{200'000}, present - '0');
  visit.player = day.ann;
  if (visit.exitCode != 0 || !visit.fault.empty())
    wrong += "\n  the next visit: " + visit.Describe() + run.Describe();
  const std::string waiting = "Waiting for file access";
  if (run.CallerText().find(waiting) != std::string::npos ||
      run.LocalOutput().find(waiting) != std::string::npos)
    wrong += "\n  the next visit waited for a lock";
  return visit;
}

std::string NotOnceButOneInFlight(const AnnsDay& tally, const std::vector<const VisitRecord*>& paid,
                                  std::size_t expectedNotes, bool lostAllowed) {
  std::vector<std::string> wrong = tally.faults;
  if (tally.stamp != TodayDayNumber()) wrong.push_back("the stamp is not today's");
  // Twice: a note of one kind more than once, more notes than one visit's,
  // the present or the exchange twice.
  std::set<std::string> kinds;
  for (const MailMessage& note : tally.notes)
    if (!note.lines.empty() && !kinds.insert(note.lines[0]).second)
      wrong.push_back("twice: " + note.lines[0]);
  if (tally.notes.size() > expectedNotes)
    wrong.push_back(std::to_string(tally.notes.size()) + " gain notes where one visit brings " +
                    std::to_string(expectedNotes));
  if (tally.presents > 1) wrong.push_back(std::to_string(tally.presents) + " present mails");
  if (tally.exchanges > 1) wrong.push_back(std::to_string(tally.exchanges) + " exchange entries");
  // Lost: any append missing, but for one in flight when it was told. The
  // gain notes count as one append (they may be written as one).
  const std::size_t missing = (tally.notes.size() < expectedNotes ? 1 : 0) +
                              (tally.presents < 1 ? 1 : 0) + (tally.exchanges < 1 ? 1 : 0);
  std::vector<std::string> other;  // DEBUG.MUL lines beyond those of a run that is gone
  int finished = 0;
  for (const std::string& line : tally.log) {
    if (line.find("of a run that is gone") != std::string::npos)
      ++finished;
    else if (line.find("left by a run that is gone") == std::string::npos)
      other.push_back(line);
  }
  if (finished > 1)
    wrong.push_back(std::to_string(finished) + " pay-outs finished for runs that are gone");
  if (missing > (lostAllowed ? 1u : 0u))
    wrong.push_back(std::to_string(missing) + " appends lost (the notes counted as one)");
  if (missing == 1 && lostAllowed && other.empty() &&
      std::none_of(tally.log.begin(), tally.log.end(),
                   [](const std::string& l) { return l.find("lost") != std::string::npos; }))
    wrong.push_back("an append lost without a word in DEBUG.MUL");
  if (missing == 0) {
    bool fits = false;
    std::string notes;
    for (const VisitRecord* visit : paid) {
      const std::string fault = OwnNotesFault(*visit, tally.notes);
      fits = fits || fault.empty();
      notes += "\n  against " + visit->Describe() + ": " + fault;
    }
    if (!fits) wrong.push_back("the gain notes are not one visit's:" + notes);
  }
  if (!tally.lockFiles.empty()) wrong.push_back("lock files left");
  if (wrong.empty()) return "";
  return Lines(wrong) + "\n  " + tally.Describe();
}

}  // namespace yulden::e2e
