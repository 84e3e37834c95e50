#include "hostfiles/journal_layout.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "hostfiles/day_stamps.h"

namespace yulden {
namespace {

PayoutRecord SampleRecord() {
  PayoutRecord record;
  record.playerNumber = 12;
  record.day = 46381;
  record.appends = {{"Mail1.DAT", true, 2049, 77, 120, 1767225600123456789LL,
                     "`@Yuldens Greetings!\r\n\xb2 \n\r\n"},
                    {"LogNow.TXT", true, ~0ULL, (1ULL << 63) + 5, 0, 0, "  news\r\n"}};
  return record;
}

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "no " << from << " in " << text;
  return text.replace(at, from.size(), to);
}

// The record's bytes with its sum made right again for a changed body: what
// a forger writes.
std::string Forged(const PayoutRecord& record, std::string_view from, std::string_view to) {
  const std::string bytes = EncodePayoutRecord(record);
  const std::size_t bodyAt = bytes.find('\n') + 1;
  const std::string body = Replaced(bytes.substr(bodyAt), from, to);
  std::uint64_t sum = 14695981039346656037ULL;
  for (unsigned char c : body) sum = (sum ^ c) * 1099511628211ULL;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(sum));
  return "YULDEN PAYOUT 3 " + std::to_string(body.size()) + " " + text + "\n" + body;
}

TEST(PayoutRecord, ReadsBackWhatWasWrittenAndNothingOfACutOrChangedOne) {
  const PayoutRecord record = SampleRecord();
  const std::string bytes = EncodePayoutRecord(record);
  RecordRead read = DecodePayoutRecord(bytes);
  ASSERT_EQ(read.kind, RecordRead::Kind::kRecord) << read.fault;
  // Unsigned 64-bit numbers come back whole.
  EXPECT_EQ(read.record, record);
  // What follows a record in its place is not the record's.
  EXPECT_EQ(DecodePayoutRecord(bytes + std::string(100, '\0')).record, record);
  EXPECT_EQ(DecodePayoutRecord(std::string(10, '\0')).kind, RecordRead::Kind::kNone);
  for (std::size_t cut : {std::size_t{1}, std::size_t{10}, bytes.size() / 2, bytes.size() - 1})
    EXPECT_EQ(DecodePayoutRecord(bytes.substr(0, cut)).kind, RecordRead::Kind::kBad) << cut;
  std::string changed = bytes;
  changed[changed.size() - 5] ^= 1;
  EXPECT_EQ(DecodePayoutRecord(changed).kind, RecordRead::Kind::kBad);
}

// Forged records, their sums right: every field out of range or naming a
// file the program never appends to is refused, with what was wrong.
TEST(PayoutRecord, AForgedRecordIsRefusedFieldByField) {
  const PayoutRecord record = SampleRecord();
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of
  // operator+ in the Release build.
  std::string lengthField = " ";
  lengthField += std::to_string(record.appends[0].bytes.size());
  lengthField += " Mail1";
  struct Case {
    const char* what;
    std::string from, to;
  };
  const Case cases[] = {
      {"player -1", "player 12", "player -1"},
      {"player out of range", "player 12", "player 99999"},
      {"day out of range", "day 46381", "day 999999"},
      {"too many appends", "appends 2", "appends 65"},
      {"a path outside", "Mail1.DAT", "../x/a.DAT"},
      {"the player file", "Mail1.DAT", "PLAYER.DAT"},
      {"the stamps", "Mail1.DAT", "YULDEN.DTE"},
      {"a name with a slash", "LogNow.TXT", "/etc/passwd"},
      {"an inode past 64 bits", "9223372036854775813", "18446744073709551616"},
      {"a negative offset", " 120 ", " -5 "},
      {"a negative change time", " 1767225600123456789 ", " -1767225600123456789 "},
      {"a change time past 63 bits", " 1767225600123456789 ", " 9223372036854775808 "},
      {"a length past the bytes", lengthField, " 999 Mail1"},
      {"not 0 or 1", "append 1 2049", "append 7 2049"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RecordRead read = DecodePayoutRecord(Forged(record, c.from, c.to));
    EXPECT_EQ(read.kind, RecordRead::Kind::kBad);
    EXPECT_FALSE(read.fault.empty());
  }
  EXPECT_EQ(DecodePayoutRecord(Forged(record, "Mail1.DAT", "mail1.dat")).kind,
            RecordRead::Kind::kRecord);
}

TEST(JournalPart, ReadsBackARunAndItsLocksAndRefusesWhatIsNotItsOwn) {
  const RunIdentity run{"0123456789abcdef0123456789abcdef", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                        "bbs.example", 4321, true};
  std::string part = EncodeRunLine(run);
  const LockEntry entry{~0ULL, (1ULL << 63) + 1, 1767225600123456789LL, "Mail12.DAX"};
  part += EncodeEntry(entry);
  for (int i = 1; i < kEntries; ++i) part += kBlankEntry;
  part.resize(static_cast<std::size_t>(kMarksAt), ' ');
  part += std::string(kMarks, '0') + '\0';
  const PartImage image = DecodePart(part);
  ASSERT_EQ(image.kind, PartImage::Kind::kRun) << image.fault;
  EXPECT_EQ(image.run, run);
  ASSERT_TRUE(image.entries[0]);
  EXPECT_EQ(*image.entries[0], entry);
  EXPECT_FALSE(image.entries[1]);
  EXPECT_FALSE(image.recordPending);
  EXPECT_EQ(DecodePart(std::string(10, '\0')).kind, PartImage::Kind::kFree);

  for (std::string_view name : {"../outside/victim.txt", "Player.DaT", "PLAYER.DAT", "x/YULDEN.DTX",
                                "YULDEN.DTE", "MAIL.DAX", "MAILx.DAX"}) {
    SCOPED_TRACE(name);
    std::string forged = part;
    forged.replace(kEntriesAt, kEntrySize, EncodeEntry({1, 2, 3, std::string(name)}));
    EXPECT_EQ(DecodePart(forged).kind, PartImage::Kind::kBad);
  }
  for (std::string_view line :
       {"RUN a b -1 all h", "RUN a b 0 all h", "RUN a/b c 5 all h", "RUN a b 5 all", "RUN a b 5 h",
        "RUN a b 5 two h", "RUN a b 5 all h x", "XYZ"}) {
    SCOPED_TRACE(line);
    std::string forged = part;
    std::string bytes(line);
    bytes.resize(kRunLineSize - 1, ' ');
    forged.replace(0, kRunLineSize, bytes + "\n");
    EXPECT_EQ(DecodePart(forged).kind, PartImage::Kind::kBad);
  }
  EXPECT_EQ(DecodePart(part.substr(0, 300)).kind, PartImage::Kind::kBad);
}

// Whether a run's locks reach every machine reads back either way, and a
// host name too long for the line is cut, never the line made unreadable.
TEST(JournalPart, ARunsLineKeepsWhetherItsLocksReachEveryMachine) {
  for (const bool reach : {true, false}) {
    for (const std::string& host : {std::string("bbs"), std::string(64, 'h')}) {
      const RunIdentity run{std::string(64, 'm'), "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", host,
                            2147483647, reach};
      std::string part = EncodeRunLine(run);
      ASSERT_EQ(part.size(), static_cast<std::size_t>(kRunLineSize));
      for (int i = 0; i < kEntries; ++i) part += kBlankEntry;
      part.resize(static_cast<std::size_t>(kMarksAt), ' ');
      part += std::string(kMarks, '0') + '\0';
      const PartImage image = DecodePart(part);
      ASSERT_EQ(image.kind, PartImage::Kind::kRun) << image.fault;
      EXPECT_EQ(image.run.locksReach, reach);
      EXPECT_EQ(image.run.machine, run.machine);
      EXPECT_EQ(image.run.process, run.process);
      EXPECT_TRUE(host.starts_with(image.run.host)) << image.run.host;
    }
  }
}

TEST(PayoutRecord, TakesEveryDayTheStampsCanHold) {
  PayoutRecord record = SampleRecord();
  for (std::int32_t day : {DayNumberOf(1753, 1, 1), DayNumberOf(2078, 12, 31)}) {
    record.day = day;
    EXPECT_EQ(DecodePayoutRecord(EncodePayoutRecord(record)).record, record) << day;
  }
  for (std::int32_t day : {DayNumberOf(1753, 1, 1) - 1, DayNumberOf(2078, 12, 31) + 1}) {
    record.day = day;
    EXPECT_EQ(DecodePayoutRecord(EncodePayoutRecord(record)).kind, RecordRead::Kind::kBad) << day;
  }
}

TEST(JournalHeader, TellsItsOwnFormatFromABlankAndAnyOtherFile) {
  EXPECT_EQ(CheckJournalHeader(JournalHeader()), HeaderCheck::kOurs);
  EXPECT_EQ(CheckJournalHeader(std::string(64, '\0')), HeaderCheck::kBlank);
  EXPECT_EQ(CheckJournalHeader("RUN host boot 5" + std::string(49, ' ')), HeaderCheck::kForeign);
  EXPECT_EQ(JournalHeader().size(), static_cast<std::size_t>(kJournalHeaderSize));
}

}  // namespace
}  // namespace yulden
