/*
 * Checks the layout by encoding, changing the bytes in memory and decoding them again.
 * SampleRecord gives the pay-out that the record and slot tests start from; Replaced swaps one
 * piece of text, and Forged makes length and sum fit the changed body, so that a refusal has to
 * come from the field checks. Parts and slots are put together by hand at their laid-out sizes,
 * with zeros for what was never written.
 */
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
  // The first text holds blanks, line ends and a byte above 127, which a reader splitting at
  // separators would break. The second append has a device and an inode too large for a signed
  // 64-bit number, and the lowest offset and change time allowed.
  record.appends = {{"Mail1.DAT", true, 2049, 77, 120, 1767225600123456789LL,
                     "`@Yuldens Greetings!\r\n\xb2 \n\r\n"},
                    {"LogNow.TXT", true, ~0ULL, (1ULL << 63) + 5, 0, 0, "  news\r\n"}};
  return record;
}

// Changes the first match only. A missing `from` fails the test, so a case that no longer fits the
// sample cannot pass unnoticed.
std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) ADD_FAILURE() << "no " << from << " in " << text;
  return text.replace(at, from.size(), to);
}

// The record's bytes with its sum made right again for a changed body: what
// a forger writes.
std::string Forged(const PayoutRecord& record, std::string_view from, std::string_view to) {
  // Generation 3 is what the cases below look for in the text. The sum is worked out here again
  // because Sum is local to the layout's own source.
  const std::string bytes = EncodePayoutRecord(record, 3);
  const std::size_t bodyAt = bytes.find('\n') + 1;
  const std::string body = Replaced(bytes.substr(bodyAt), from, to);
  std::uint64_t sum = 14695981039346656037ULL;
  for (unsigned char c : body) sum = (sum ^ c) * 1099511628211ULL;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(sum));
  return "YULDEN PAYOUT 4 " + std::to_string(body.size()) + " " + text + "\n" + body;
}

TEST(PayoutRecord, ReadsBackWhatWasWrittenAndNothingOfACutOrChangedOne) {
  const PayoutRecord record = SampleRecord();
  const std::string bytes = EncodePayoutRecord(record, 9);
  RecordRead read = DecodePayoutRecord(bytes);
  ASSERT_EQ(read.kind, RecordRead::Kind::kRecord) << read.fault;
  // Unsigned 64-bit numbers come back whole.
  EXPECT_EQ(read.record, record);
  EXPECT_EQ(read.generation, 9);
  // What follows a record in its place is not the record's.
  EXPECT_EQ(DecodePayoutRecord(bytes + std::string(100, '\0')).record, record);
  EXPECT_EQ(DecodePayoutRecord(std::string(10, '\0')).kind, RecordRead::Kind::kNone);
  // The first two cuts fall inside the magic, the third inside the body, and the last takes away
  // just the closing line end.
  for (std::size_t cut : {std::size_t{1}, std::size_t{10}, bytes.size() / 2, bytes.size() - 1})
    EXPECT_EQ(DecodePayoutRecord(bytes.substr(0, cut)).kind, RecordRead::Kind::kBad) << cut;
  std::string changed = bytes;
  // Turns the 'w' of "news" into 'v'. The record keeps its form and length, so nothing but the sum
  // can tell.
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
  // The name after the number ties the match to the length field. The sample's 27 becomes 999,
  // which is within kRecordRoom, so the refusal comes from Bytes finding too few bytes left.
  lengthField += std::to_string(record.appends[0].bytes.size());
  lengthField += " Mail1";
  struct Case {
    const char* what;
    std::string from, to;
  };
  // Several values lie just past a limit: 65 appends for 64 marks, 18446744073709551616 for an
  // unsigned 64-bit inode, 9223372036854775808 for a signed change time. Others name the program's
  // own files or paths, which IsAppendName refuses although the rest of the record is in order.
  const Case cases[] = {
      {"generation 0", "generation 3", "generation 0"},
      {"generation out of range", "generation 3", "generation 99999999999999"},
      {"no generation", "generation 3 ", ""},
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
  // The counterpart to the refusals: a forged record whose changed name is still permitted is
  // accepted, so Forged itself spoils nothing.
  EXPECT_EQ(DecodePayoutRecord(Forged(record, "Mail1.DAT", "mail1.dat")).kind,
            RecordRead::Kind::kRecord);
}

TEST(JournalPart, ReadsBackARunAndItsLocksAndRefusesWhatIsNotItsOwn) {
  const RunIdentity run{"0123456789abcdef0123456789abcdef",
                        "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
                        "bbs.example",
                        4321,
                        true,
                        1234567};
  std::string part = EncodeRunLine(run);
  const LockEntry entry{~0ULL, (1ULL << 63) + 1, 1767225600123456789LL, "Mail12.DAX"};
  part += EncodeEntry(entry);
  // One entry and seven blank ones fill the part up to 1024, where the slots start. The zeros
  // added next leave both slots without a record.
  for (int i = 1; i < kEntries; ++i) part += kBlankEntry;
  part.resize(static_cast<std::size_t>(kPartHeadSize), '\0');
  const PartImage image = DecodePart(part);
  ASSERT_EQ(image.kind, PartImage::Kind::kRun) << image.fault;
  EXPECT_EQ(image.run, run);
  ASSERT_TRUE(image.entries[0]);
  EXPECT_EQ(*image.entries[0], entry);
  EXPECT_FALSE(image.entries[1]);
  EXPECT_FALSE(image.recordPending);
  // A record in either slot is pending.
  for (int slot = 0; slot < kSlots; ++slot) {
    std::string pending = part;
    pending[static_cast<std::size_t>(SlotAt(slot)) + kMarks] = 'Y';
    EXPECT_TRUE(DecodePart(pending).recordPending) << slot;
  }
  EXPECT_EQ(DecodePart(std::string(10, '\0')).kind, PartImage::Kind::kFree);

  // PLAYER.DAT is the data file, while its lock is PLAYER.DAX. The two MAIL names have the right
  // ending but no digits between.
  for (std::string_view name : {"../outside/victim.txt", "Player.DaT", "PLAYER.DAT", "x/YULDEN.DTX",
                                "YULDEN.DTE", "MAIL.DAX", "MAILx.DAX"}) {
    SCOPED_TRACE(name);
    std::string forged = part;
    forged.replace(kEntriesAt, kEntrySize, EncodeEntry({1, 2, 3, std::string(name)}));
    EXPECT_EQ(DecodePart(forged).kind, PartImage::Kind::kBad);
  }
  for (std::string_view line :
       {"RUN a b -1 0 all h", "RUN a b 0 0 all h", "RUN a/b c 5 0 all h", "RUN a b 5 0 all",
        "RUN a b 5 0 h", "RUN a b 5 0 two h", "RUN a b 5 0 all h x", "RUN a b 5 -1 all h",
        "RUN a b 5 x all h", "RUN a b 5 all h", "XYZ"}) {
    SCOPED_TRACE(line);
    std::string forged = part;
    std::string bytes(line);
    // Padded to the full length, so that the line's size and form are right and its words alone
    // can be the reason for refusal.
    bytes.resize(kRunLineSize - 1, ' ');
    forged.replace(0, kRunLineSize, bytes + "\n");
    EXPECT_EQ(DecodePart(forged).kind, PartImage::Kind::kBad);
  }
  // The run's line is whole, but 300 bytes end among the lock entries: a used part cut short is
  // bad, not free.
  EXPECT_EQ(DecodePart(part.substr(0, 300)).kind, PartImage::Kind::kBad);
}

// Whether a run's locks reach every machine reads back either way, and a
// host name too long for the line is cut, never the line made unreadable.
TEST(JournalPart, ARunsLineKeepsWhetherItsLocksReachEveryMachine) {
  for (const bool reach : {true, false}) {
    for (const std::string& host : {std::string("bbs"), std::string(64, 'h')}) {
      // The longest words the line can hold: none of them cut.
      const RunIdentity run{
          std::string(64, 'm'), std::string(64, 'b'), host, 2147483647, reach, 1LL << 62};
      // The head takes 169 of the 191 characters, so "bbs" stays whole and the 64 letters are cut
      // to 22. The process is the largest 32-bit signed number and the start time is the limit
      // itself.
      std::string part = EncodeRunLine(run);
      ASSERT_EQ(part.size(), static_cast<std::size_t>(kRunLineSize));
      for (int i = 0; i < kEntries; ++i) part += kBlankEntry;
      part.resize(static_cast<std::size_t>(kPartHeadSize), '\0');
      const PartImage image = DecodePart(part);
      ASSERT_EQ(image.kind, PartImage::Kind::kRun) << image.fault;
      EXPECT_EQ(image.run.locksReach, reach);
      EXPECT_EQ(image.run.machine, run.machine);
      EXPECT_EQ(image.run.boot, run.boot);
      EXPECT_EQ(image.run.process, run.process);
      EXPECT_EQ(image.run.started, run.started);
      EXPECT_TRUE(host.starts_with(image.run.host)) << image.run.host;
    }
  }
}

TEST(PayoutRecord, TakesEveryDayTheStampsCanHold) {
  PayoutRecord record = SampleRecord();
  for (std::int32_t day : {DayNumberOf(1753, 1, 1), DayNumberOf(2078, 12, 31)}) {
    record.day = day;
    EXPECT_EQ(DecodePayoutRecord(EncodePayoutRecord(record, 1)).record, record) << day;
  }
  // One day beyond either end. The encoder takes it without complaint, and the decoder has to
  // refuse it.
  for (std::int32_t day : {DayNumberOf(1753, 1, 1) - 1, DayNumberOf(2078, 12, 31) + 1}) {
    record.day = day;
    EXPECT_EQ(DecodePayoutRecord(EncodePayoutRecord(record, 1)).kind, RecordRead::Kind::kBad)
        << day;
  }
}

// The slots of a part, as a write cut short anywhere may leave them: the
// whole record of the higher generation counts; a torn one beside a whole
// one is passed over; a slot left uncleared beside a newer one is older.
TEST(JournalSlots, TheWholeRecordOfTheHigherGenerationIsCurrent) {
  PayoutRecord first = SampleRecord();
  PayoutRecord second = SampleRecord();
  // The one difference between the two records, by which the cases see which of them came back.
  second.appends[1].before = 99;
  const auto slot = [](const PayoutRecord& record, long long generation) {
    std::string bytes = std::string(kMarks, '1') + EncodePayoutRecord(record, generation);
    bytes.resize(static_cast<std::size_t>(kSlotSize), '\0');
    return bytes;
  };
  const std::string empty(static_cast<std::size_t>(kSlotSize), '\0');
  const std::string one = slot(first, 4), two = slot(second, 5);
  // Cut before the first append and filled with zeros to the slot's full size. The length in the
  // head is therefore met, and it is the sum that fails.
  const std::string torn =
      two.substr(0, two.find("append 1")) + std::string(kSlotSize - two.find("append 1"), '\0');
  struct Case {
    const char* what;
    std::string slots;
    RecordRead::Kind kind;
    int slot;
    std::vector<int> older;
    const PayoutRecord* record;
  };
  // `slot` is -1 where neither slot holds anything, and the first of the two where the generations
  // are equal. In the last case the 100 bytes are 64 marks and 36 of the record, which ends just
  // before its head's line end and is passed over.
  const Case cases[] = {
      {"none", empty + empty, RecordRead::Kind::kNone, -1, {}, nullptr},
      {"one in the first", one + empty, RecordRead::Kind::kRecord, 0, {}, &first},
      {"one in the second", empty + one, RecordRead::Kind::kRecord, 1, {}, &first},
      {"a newer one, the older not yet cleared",
       one + two,
       RecordRead::Kind::kRecord,
       1,
       {0},
       &second},
      {"the same, the other way round", two + one, RecordRead::Kind::kRecord, 0, {1}, &second},
      {"a newer one torn beside a whole one", one + torn, RecordRead::Kind::kRecord, 0, {}, &first},
      {"a newer one cut at its marks",
       one + two.substr(0, kMarks + 3) + std::string(kSlotSize - kMarks - 3, '\0'),
       RecordRead::Kind::kRecord,
       0,
       {},
       &first},
      {"a torn one alone", empty + torn, RecordRead::Kind::kBad, 1, {}, nullptr},
      {"two of one generation", one + slot(second, 4), RecordRead::Kind::kBad, 0, {}, nullptr},
      {"the second slot cut by the file's end",
       one + two.substr(0, 100),
       RecordRead::Kind::kRecord,
       0,
       {},
       &first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SlotsRead read = DecodeSlots(c.slots);
    EXPECT_EQ(read.current.kind, c.kind) << read.current.fault;
    EXPECT_EQ(read.slot, c.slot);
    EXPECT_EQ(read.older, c.older);
    if (c.record) {
      EXPECT_EQ(read.current.record, *c.record);
    }
    if (c.kind == RecordRead::Kind::kBad) {
      EXPECT_FALSE(read.current.fault.empty());
    }
  }
}

TEST(JournalHeader, TellsItsOwnFormatFromABlankAndAnyOtherFile) {
  EXPECT_EQ(CheckJournalHeader(JournalHeader()), HeaderCheck::kOurs);
  EXPECT_EQ(CheckJournalHeader(std::string(64, '\0')), HeaderCheck::kBlank);
  // 15 characters and 49 blanks make 64, the header's own length, so the content decides.
  EXPECT_EQ(CheckJournalHeader("RUN host boot 5" + std::string(49, ' ')), HeaderCheck::kForeign);
  EXPECT_EQ(JournalHeader().size(), static_cast<std::size_t>(kJournalHeaderSize));
}

}  // namespace
}  // namespace yulden
