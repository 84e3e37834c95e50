/*
 * Plays Ann's first visit up to the closing scene and judges from the files in the LORD directory
 * what its pay-out did. The caller's side and the files' side stay apart: the visit functions fill
 * a VisitRecord from the screens, TallyAnnsDay gathers an AnnsDay from mail, news, stamp and log,
 * and NotExactlyOnce compares the two. FirstVisitToClosingMore has to come before
 * AnswerClosingMore, and a test may set up its own stop or kill between them. Problems are handed
 * back as text in `fault` or `faults`, so the test that called decides what fails.
 */
#include "tests/support/closing_unit.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "base/text.h"
#include "tests/support/file_change_stop.h"
#include "tests/support/first_visit_caller.h"

namespace yulden::e2e {
namespace {

const std::string kDedication = "very much in these troubled times...";
const std::string kMore = "<MORE>";

// Each line brings its own line break in front, so the result can follow a heading directly, and
// an empty list adds nothing.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n    " + line;
  return text;
}

}  // namespace

// `dir` is kept as a reference, so the LordDir must outlive this object. The two players are set
// before the early return because Node and the tallies need them for a directory filled earlier
// too.
AnnAndBobDay::AnnAndBobDay(const LordDir& lordDir, bool fresh) : dir(lordDir) {
  ann = {0, "`@Ann", "Ann"};
  bob = {1, "`2Bob", "Bob"};
  if (!fresh) return;
  dir.WritePlayers({ann.name, bob.name});
  dir.WriteDayStamp(0, kLongAgo);
  dir.WriteDayStamp(1, kLongAgo);
  PlaceProgram(dir);
}

RunOptions AnnAndBobDay::Node(int node, int seed) const {
  RunOptions options;
  if (std::string tz = TzForSeed(seed); !tz.empty()) options.env.push_back(tz);
  // Any of these runs may be traced (FileChangeStop attaches to it), and
  // LeakSanitizer cannot look for leaks in a traced program: it would end
  // the run with a fatal error.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Settings already in the environment stay in front and detect_leaks=0 comes last, since the
  // last setting of a flag counts. With the variable unset the entry reads
  // "ASAN_OPTIONS=:detect_leaks=0".
  options.env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
  options = CallsIn(dir, node, ann.number, ann.name, options);
  options.programInPlace = true;
  return options;
}

VisitRecord FirstVisitToClosingMore(ProgramRun& run, FirstVisitCaller& caller, char present,
                                    const Player& player) {
  VisitRecord record;
  record.player = player;
  // Takes the screens at the moment of failure and returns a copy of the record; its trail then
  // ends at the last step that was reached.
  auto failed = [&](const std::string& what) {
    record.fault = what;
    record.screens = run.Describe();
    return record;
  };
  if (!caller.ToWakeUpMenu()) return failed("no wake-up menu");
  record.trail.push_back("wake-up menu");
  const std::optional<int> gold = caller.ExamineStocking();
  // Tests whether an amount was read, not its value: a stocking with 0 gold passes.
  if (!gold) return failed("no stocking");
  record.stockingGold = *gold;
  record.trail.push_back("stocking");
  if (!caller.OpenPresent(present)) return failed("no opened present");
  // `present` is the key typed, a digit: '3' is recorded as 3.
  record.present = present - '0';
  record.trail.push_back("opened present");
  // The opened present's <MORE>, and the key that ends the twinkling before
  // its first pass.
  run.SendKeys(" x");
  // The dedication is awaited first because the opened present ends in a <MORE> as well.
  if (!caller.Await(kDedication) || !caller.Await(kMore)) return failed("no dedication");
  record.trail.push_back("tree");
  return record;
}

void AnswerClosingMore(ProgramRun& run, VisitRecord& record) {
  run.SendKeys("x");
  record.sentDedicationKey = true;
  record.trail.push_back("dedication");
}

VisitRecord KilledInsideThePayOut(const AnnAndBobDay& day, int node, int seed, char present) {
  ProgramRun run(day.dir, day.Node(node, seed));
  FirstVisitCaller caller(run);
  VisitRecord record = FirstVisitToClosingMore(run, caller, present, day.ann);
  if (!record.fault.empty()) return record;
  {
    // Set up before the key is sent, or the first write could be over before anything watches for
    // it. The block ends the stop's life before run.Wait() asks for the exit code.
    FileChangeStop stop(run.Pid(), {1, "write", "MAIL0.DAT"});
    AnswerClosingMore(run, record);
    if (!stop.WaitHeld()) {
      record.fault = "not held at its first write to MAIL0.DAT:\n" + stop.Describe();
      record.screens = run.Describe();
      return record;
    }
    stop.Kill();
  }
  record.exitCode = run.Wait();
  // A run ended by SIGKILL (9) reports 137; any other code means it ended in another way.
  if (record.exitCode != 128 + SIGKILL) record.fault = "not killed";
  return record;
}

std::string AnnsDay::Describe() const {
  std::string text = "stamp " + std::to_string(stamp) + " (today " +
                     std::to_string(TodayDayNumber()) + "), " + std::to_string(notes.size()) +
                     " gain notes, " + std::to_string(presents) + " present mails, " +
                     std::to_string(exchanges) + " exchange entries";
  for (const MailMessage& note : notes) text += Lines(note.lines);
  if (!lockFiles.empty()) text += "\n  lock files left:" + Lines(lockFiles);
  if (!log.empty()) text += "\n  DEBUG.MUL:" + Lines(log);
  if (!faults.empty()) text += "\n  faults:" + Lines(faults);
  return text;
}

AnnsDay TallyAnnsDay(const AnnAndBobDay& day) {
  return TallyAnnsDay(day, day.dir.ReadLines("MAIL0.DAT"), day.dir.ReadLines("Mail1.DAT"));
}

AnnsDay TallyAnnsDay(const AnnAndBobDay& day, const std::vector<std::string>& ownMail,
                     const std::vector<std::string>& friendMail) {
  AnnsDay tally;
  const LordDir& dir = day.dir;
  for (const std::string& name : dir.FileNames()) {
    // Names are compared in capitals, so Mail1.DAT is checked as MAIL1.DAT and a lock file may end
    // in x or X.
    const std::string upper = UpperAscii(name);
    if (upper.back() == 'X') tally.lockFiles.push_back(name);
    if (upper == "MAIL0.DAT" || upper == "MAIL1.DAT" || upper == "LOGNOW.TXT" ||
        upper == "DEBUG.MUL")
      if (std::string fault = LineFormFault(dir.ReadFile(name)); !fault.empty())
        tally.faults.push_back(name + ": " + fault);
  }
  // Faults of content gather here and join the tally after the faults of line form found above.
  std::vector<std::string> faults;
  for (MailMessage& m : SplitMail(ownMail, faults)) {
    if (m.kind == MailMessage::Kind::kNote)
      tally.notes.push_back(m);
    else
      faults.push_back("MAIL0.DAT: a present mail to Ann:" + Lines(m.lines));
  }
  for (const MailMessage& m : SplitMail(friendMail, faults)) {
    // The size test guards lines[2]; rfind from position 0 makes this a test of how the line
    // begins, here "`@Ann `2has ".
    if (m.kind == MailMessage::Kind::kPresent && m.lines.size() > 2 &&
        m.lines[2].rfind(day.ann.name + " `2has ", 0) == 0)
      ++tally.presents;
    else
      faults.push_back("Mail1.DAT: a message that is not Ann's present:" + Lines(m.lines));
  }
  const std::vector<std::string> exchange = ExchangeNewsLines(day.ann.name, day.bob.name);
  for (const std::vector<std::string>& entry : SplitNews(dir.ReadLines("LogNow.TXT"), faults)) {
    // Only a single line that is one of the possible exchange texts counts. Ann's praise line is
    // accepted without being counted, and any other entry is a fault.
    if (entry.size() == 1 &&
        std::find(exchange.begin(), exchange.end(), entry[0]) != exchange.end())
      ++tally.exchanges;
    else if (entry.size() != 1 || entry[0] != PraiseNewsLine(day.ann.name))
      faults.push_back("LogNow.TXT: an entry of no visit:" + Lines(entry));
  }
  tally.faults.insert(tally.faults.end(), faults.begin(), faults.end());
  tally.stamp = dir.ReadDayStamp(day.ann.number);
  tally.log = dir.ReadLines("DEBUG.MUL");
  return tally;
}

std::string NotExactlyOnce(const AnnsDay& tally, const std::vector<const VisitRecord*>& paid) {
  std::vector<std::string> wrong = tally.faults;
  if (tally.stamp != TodayDayNumber()) wrong.push_back("the stamp is not today's");
  std::string notes;
  bool fits = false;
  // One matching visit is enough. The mismatches of all are collected so that a failure shows each
  // comparison; with `paid` empty nothing fits and the day fails.
  for (const VisitRecord* visit : paid) {
    const std::string fault = OwnNotesFault(*visit, tally.notes);
    fits = fits || fault.empty();
    notes += "\n  against " + visit->Describe() + ": " + fault;
  }
  if (!fits) wrong.push_back("the gain notes are not one visit's:" + notes);
  if (tally.presents != 1) wrong.push_back(std::to_string(tally.presents) + " present mails");
  if (tally.exchanges != 1) wrong.push_back(std::to_string(tally.exchanges) + " exchange entries");
  if (!tally.lockFiles.empty()) wrong.push_back("lock files left");
  int finished = 0;
  for (const std::string& line : tally.log) {
    // The two phrases differ in "of" and "by", so a line about removed lock files is not counted
    // as a finished pay-out.
    if (line.find("of a run that is gone") != std::string::npos)
      ++finished;
    else if (line.find("left by a run that is gone") == std::string::npos)
      wrong.push_back("DEBUG.MUL: " + line);
  }
  // None is fine, as when a visit paid for itself, and so is one; two would mean that more than
  // one pay-out was completed afterwards.
  if (finished > 1)
    wrong.push_back(std::to_string(finished) + " pay-outs finished for runs that are gone");
  if (wrong.empty()) return "";
  return Lines(wrong) + "\n  " + tally.Describe();
}

}  // namespace yulden::e2e
