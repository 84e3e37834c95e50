// YULDEN.DTJ forged or damaged before a visit: random bytes, a record whose
// sum fails, a record cut short, records that name files the program never
// appends to (PLAYER.DAT, YULDEN.DTE, a file outside the LORD directory), a
// record of player -1, one whose inode needs all 64 bits, a run's part whose
// lock entry names a file outside or LORD's live Player.DaX, a file of the
// form before it had a version or of an older version, a record torn in the
// slot it was being rewritten to, an older record left beside a newer one.
// Whatever the file holds, the visit touches
// nothing but its own append targets and its own files, nothing outside the
// directory; what is wrong is told in one DEBUG.MUL line and acted on never;
// the visit is paid once without waiting, and the next one works as ever.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/closing_unit.h"
#include "tests/support/dir_snapshot.h"
#include "tests/support/event_caller.h"
#include "tests/support/journal_forge.h"
#include "tests/support/lord_dir.h"
#include "tests/support/program_run.h"

namespace yulden::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kSeed = 45000;
constexpr char kPresent = '3';
const std::string kWaiting = "Waiting for file access";
const std::string kSeparator = "`.                                `2-`0=`2-`0=`2-`0=`2-";
const std::string kVictim = "a file of the sysop's, outside the LORD directory\r\n";
constexpr unsigned long long kHighInode = (1ULL << 63) + 7;

// The LORD directory as the subdirectory "lord" of a scratch directory whose
// "outside/victim.txt" lies beside it, as "../outside/victim.txt" from it.
struct Scene {
  Scene() {
    lord.RenameTo(top.Path() + "/lord");
    fs::create_directory(top.File("outside"));
    top.WriteFile("outside/victim.txt", kVictim);
    day.emplace(lord);
    // The news already holds a praise of Ann's: the forged records append
    // another (which the tally takes as the day's praise, made or not).
    lord.WriteLines("LogNow.TXT", {PraiseNewsLine(day->ann.name), kSeparator});
  }
  std::string Outside() const { return top.File("outside/victim.txt"); }

  LordDir top;
  LordDir lord;
  std::optional<AnnAndBobDay> day;
};

// What a forged record appends: one praise entry of Ann's, harmless where it
// lands in the news.
std::string PraiseBytes(const Scene& s) {
  return CrLfLines({PraiseNewsLine(s.day->ann.name), kSeparator});
}

// A record for Bob's day, with one append to the file `name` as it stands
// (its inode, size and change time as a run would have recorded them).
ForgedRecord BobsRecord(const Scene& s, const std::string& name) {
  ForgedRecord r;
  r.player = s.day->bob.number;
  r.day = TodayDayNumber();
  ForgedAppend a;
  a.name = name;
  a.existed = true;
  const std::string target = s.lord.File(name);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    a.device = st.st_dev;
    a.inode = st.st_ino;
    a.before = st.st_size;
    a.changedNs = static_cast<long long>(st.st_ctim.tv_sec) * 1'000'000'000LL + st.st_ctim.tv_nsec;
  }
  a.bytes = PraiseBytes(s);
  r.appends.push_back(a);
  return r;
}

std::string WithRecord(const ForgedRecord& r) {
  JournalForge forge;
  forge.SetRecord(r);
  return forge.Bytes();
}

struct ForgedCase {
  const char* name;
  std::function<std::string(const Scene&)> forge;
  // Whether Bob's day gets its stamp: never from a record that is set aside;
  // a good record is finished.
  enum class Stamp { kNever, kFinished, kEither } bobsStamp = Stamp::kNever;
  // LORD holds Player.DaX as the visit starts and lets it go once the visit
  // waits for it.
  bool lordHoldsPlayerLock = false;
};

const ForgedCase kCases[] = {
    {"RandomBytes",
     [](const Scene&) {
       std::mt19937 random(7);
       std::string bytes(JournalForge::Size(), '\0');
       for (char& c : bytes) c = static_cast<char>(random());
       return bytes;
     }},
    {"RandomRecord",
     [](const Scene& s) {
       JournalForge forge;
       forge.SetRecord(BobsRecord(s, "LogNow.TXT"));
       std::string bytes = forge.Bytes();
       std::mt19937 random(11);
       for (std::size_t i = forge.RecordAt(); i < forge.RecordEnd(); ++i)
         bytes[i] = static_cast<char>(random());
       return bytes;
     }},
    {"BadSum",
     [](const Scene& s) {
       JournalForge forge;
       forge.SetRecord(BobsRecord(s, "LogNow.TXT"));
       std::string bytes = forge.Bytes();
       bytes[forge.RecordEnd() - 3] ^= 0x20;  // in the appended bytes
       return bytes;
     }},
    {"CutShort",
     [](const Scene& s) {
       JournalForge forge;
       forge.SetRecord(BobsRecord(s, "LogNow.TXT"));
       std::string bytes = forge.Bytes();
       bytes.resize(forge.RecordAt() + (forge.RecordEnd() - forge.RecordAt()) / 2);
       return bytes;
     }},
    {"RecordNamesPlayerFile",
     [](const Scene& s) { return WithRecord(BobsRecord(s, "PLAYER.DAT")); }},
    {"RecordNamesDayStamps",
     [](const Scene& s) { return WithRecord(BobsRecord(s, "YULDEN.DTE")); }},
    {"RecordNamesOutside",
     [](const Scene& s) { return WithRecord(BobsRecord(s, "../outside/victim.txt")); }},
    {"RecordOfPlayerMinusOne",
     [](const Scene& s) {
       ForgedRecord r = BobsRecord(s, "LogNow.TXT");
       r.player = -1;
       return WithRecord(r);
     }},
    {"RecordWithInodeAbove2To63",
     [](const Scene& s) {
       ForgedRecord r = BobsRecord(s, "LogNow.TXT");
       r.appends[0].inode = kHighInode;
       return WithRecord(r);
     },
     ForgedCase::Stamp::kFinished},
    {"PartNamesOutside",
     [](const Scene& s) {
       JournalForge forge;
       ForgedPart part{ThisHost(), ThisBoot(), DeadProcess(), "", {}, ThisMachine()};
       part.locks.push_back(MarkOfFile(s.Outside(), "../outside/victim.txt"));
       forge.SetPart(3, part);
       return forge.Bytes();
     }},
    {"PartOutOfFormNamesLordsPlayerLock",
     [](const Scene& s) {
       JournalForge forge;
       ForgedPart part;
       part.rawHeader = "RUN " + ThisMachine();  // no boot, no process
       part.locks.push_back(MarkOfFile(s.lord.File("Player.DaX"), "Player.DaX"));
       forge.SetPart(0, part);
       return forge.Bytes();
     },
     ForgedCase::Stamp::kNever, /*lordHoldsPlayerLock=*/true},
    // A record the program of before committed: finished or set aside, but
    // told, and never paid twice.
    {"OldFormat",
     [](const Scene& s) { return JournalForge::OldFormat(BobsRecord(s, "LogNow.TXT")); },
     ForgedCase::Stamp::kEither},
    // Files of the formats before this one, with a good record in them: set
    // aside once, told, and never acted on.
    {"FormatTwo",
     [](const Scene& s) { return JournalForge::FormatTwo(BobsRecord(s, "LogNow.TXT")); }},
    {"FormatThree",
     [](const Scene& s) { return JournalForge::FormatThree(BobsRecord(s, "LogNow.TXT")); }},
    // A record rewritten into the other slot and cut off halfway by a power
    // cut: the whole one before it is finished, once.
    {"NewerSlotTorn",
     [](const Scene& s) {
       JournalForge forge;
       const ForgedRecord r = BobsRecord(s, "LogNow.TXT");
       forge.SetRecord(r, 0, 6);
       forge.SetRecord(r, 1, 7);
       std::string bytes = forge.Bytes();
       const std::size_t half = forge.RecordAt() + (forge.RecordEnd() - forge.RecordAt()) / 2;
       std::fill(bytes.begin() + static_cast<long>(half),
                 bytes.begin() + static_cast<long>(forge.RecordEnd()), '\0');
       return bytes;
     },
     ForgedCase::Stamp::kFinished},
    // A record of a newer generation beside an older one never cleared: only
    // the newer one is acted on (the older one, Ann's, would pay her day).
    {"OlderSlotLeftBeside",
     [](const Scene& s) {
       JournalForge forge;
       ForgedRecord anns = BobsRecord(s, "LogNow.TXT");
       anns.player = s.day->ann.number;
       forge.SetRecord(anns, 1, 2);
       forge.SetRecord(BobsRecord(s, "LogNow.TXT"), 0, 3);
       return forge.Bytes();
     },
     ForgedCase::Stamp::kFinished},
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += "\n    " + l;
  return text;
}

class ForgedJournal : public ::testing::TestWithParam<int> {};

TEST_P(ForgedJournal, NothingButTheVisitsOwnFilesIsTouchedAndTheNextVisitWorks) {
  const ForgedCase& c = kCases[GetParam()];
  Scene s;
  const AnnAndBobDay& day = *s.day;
  if (c.lordHoldsPlayerLock) s.lord.WriteFile("Player.DaX", "K\r\n");
  s.lord.WriteFile(kRunsFile, c.forge(s));
  const DirSnapshot before = DirSnapshot::Of(s.top.Path());

  ProgramRun run(s.lord, day.Node(0, kSeed));
  bool lordLockSeenWhole = !c.lordHoldsPlayerLock;
  if (c.lordHoldsPlayerLock) {
    // LORD lets go of its lock once the visit waits for it.
    run.Watch([&] {
      if (!s.lord.Exists("Player.DaX")) return;
      const std::string& seen = run.LocalOutput();
      if (seen.find(kWaiting) == std::string::npos &&
          run.CallerText().find(kWaiting) == std::string::npos)
        return;
      lordLockSeenWhole = s.lord.ReadFile("Player.DaX") == "K\r\n";
      fs::remove(s.lord.File("Player.DaX"));
    });
  }
  std::mt19937 choices(1);
  const VisitRecord visit = WalkVisit(run, choices, {}, Timeout{120'000}, kPresent - '0');
  ASSERT_EQ(visit.exitCode, 0) << visit.Describe() << run.Describe();
  EXPECT_TRUE(visit.fault.empty()) << visit.Describe();
  EXPECT_FALSE(visit.refused) << visit.Describe();
  if (c.lordHoldsPlayerLock) {
    EXPECT_TRUE(lordLockSeenWhole)
        << "LORD's Player.DaX was gone or changed before the visit waited for it";
    EXPECT_FALSE(s.lord.Exists("Player.DaX")) << "the visit never waited for LORD's Player.DaX";
  } else {
    EXPECT_EQ(run.CallerText().find(kWaiting), std::string::npos) << run.Describe();
    EXPECT_EQ(run.LocalOutput().find(kWaiting), std::string::npos) << run.Describe();
  }

  // Nothing but the visit's appends, its stamp and its own files.
  const DirSnapshot after = DirSnapshot::Of(s.top.Path());
  std::vector<std::string> changes =
      after.ChangesSince(before,
                         {"lord/MAIL0.DAT", "lord/Mail1.DAT", "lord/LogNow.TXT", "lord/YULDEN.DTE",
                          "lord/DEBUG.MUL", "lord/Player.DaX", "lord/INFO.0"},
                         {"lord/YULDEN"});
  EXPECT_EQ(Lines(changes), "") << "files touched that the visit does not write";
  EXPECT_EQ(s.lord.ReadFile("YULDEN.DTE").size(), 8u) << "YULDEN.DTE grew or shrank";
  const std::int32_t bobs = s.lord.ReadDayStamp(day.bob.number);
  if (c.bobsStamp == ForgedCase::Stamp::kFinished) {
    EXPECT_EQ(bobs, TodayDayNumber()) << "the good record was not finished";
  } else if (c.bobsStamp == ForgedCase::Stamp::kNever) {
    EXPECT_EQ(bobs, kLongAgo) << "the forged record was acted on";
  }

  // Paid once; one line tells what was wrong with the file (or that the
  // good record was finished).
  AnnsDay tally = TallyAnnsDay(day);
  const std::vector<std::string> log = tally.log;
  tally.log.clear();
  EXPECT_EQ(NotExactlyOnce(tally, {&visit}), "");
  EXPECT_EQ(log.size(), 1u) << "DEBUG.MUL:" << Lines(log);
  if (c.lordHoldsPlayerLock) {
    EXPECT_EQ(LinesWith(log, "Player.DaX"), 0) << "DEBUG.MUL:" << Lines(log);
  }

  // The next visit: refused as a repeat, without a wait, and nothing more to
  // say about the file.
  ProgramRun next(s.lord, day.Node(1, kSeed + 60));
  const VisitRecord repeat = WalkVisit(next, choices, {}, Timeout{120'000});
  EXPECT_EQ(repeat.exitCode, 0) << repeat.Describe() << next.Describe();
  EXPECT_TRUE(repeat.refused) << repeat.Describe();
  EXPECT_EQ(next.CallerText().find(kWaiting), std::string::npos) << next.Describe();
  EXPECT_EQ(Lines(s.lord.ReadLines("DEBUG.MUL")), Lines(log)) << "the next visit logged again";
  tally = TallyAnnsDay(day);
  tally.log.clear();
  EXPECT_EQ(NotExactlyOnce(tally, {&visit}), "");
  EXPECT_EQ(s.top.ReadFile("outside/victim.txt"), kVictim);
}

INSTANTIATE_TEST_SUITE_P(Cases, ForgedJournal,
                         ::testing::Range(0, static_cast<int>(std::size(kCases))),
                         [](const ::testing::TestParamInfo<int>& named) {
                           return std::string(kCases[named.param].name);
                         });

}  // namespace
}  // namespace yulden::e2e
