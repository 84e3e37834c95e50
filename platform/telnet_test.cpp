/*
 * Checks that the telnet filter gives the same keys however its input is cut into reads. A table
 * of raw bytes and expected keys goes through one helper, first case by case, then joined into a
 * single stream. Further tests cover the limit on a subnegotiation, the answers of a door that
 * negotiates, and the escaping of output.
 */
#include "platform/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yulden {
namespace {

using namespace std::string_literals;

// Both are std::string because the bytes may include NUL; a literal that holds one needs the s
// suffix, or it would end there.
struct Case {
  std::string raw;
  std::string keys;
};

const std::vector<Case>& Cases() {
  // Some literals are broken in two because a hex escape takes every hex digit after it: "\x01b"
  // would be one character, not 1 and then 'b'.
  static const std::vector<Case> cases = {
      {"hello", "hello"},
      {"a\xff\xfb\x01"
       "b",
       "ab"},                                          // IAC WILL ECHO
      {"\xff\xfd\x03\xff\xfe\x22\xff\xfc\x01x", "x"},  // DO, DONT, WONT
      {"1\xff\xff"
       "2",
       "1\xff"
       "2"},                                       // IAC IAC is one 255
      {"\xff\xfa\x18\x00xterm\xff\xf0k"s, "k"},    // subnegotiation
      {"\xff\xfa\x1f\xff\xff\x50\xff\xf0z", "z"},  // IAC IAC inside SB
      {"\xff\xf1q\xff\xf6r", "qr"},                // NOP, AYT
      {"\r\0"s
       "x",
       "\rx"},           // CR NUL
      {"\r\nx", "\rx"},  // CR LF
      {"\r\r\n", "\r\r"},
      {"\r\xff\xfb\x01\n", "\r\n"},  // LF after a command is a key
      {"\n", "\n"},
      {"\0"s, "\0"s},
      {"a\xff", "a"},  // a command still to come
  };
  return cases;
}

// One filter takes all the pieces, so its state has to carry over each cut. The cuts are offsets
// into `raw` in ascending order; a smaller one after a larger would make `cut - from` wrap round.
std::string FilterInPieces(const std::string& raw, const std::vector<std::size_t>& cuts) {
  TelnetInput in;
  std::string keys;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    in.Filter(std::string_view(raw).substr(from, cut - from), keys);
    from = cut;
  }
  in.Filter(std::string_view(raw).substr(from), keys);
  return keys;
}

TEST(TelnetInput, FiltersEachCaseAlsoWhenSplitAnywhere) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(testing::PrintToString(c.raw));
    EXPECT_EQ(FilterInPieces(c.raw, {}), c.keys);
    // Cuts at 0 and at the full size are included: they give an empty read, which must change
    // nothing.
    for (std::size_t cut = 0; cut <= c.raw.size(); ++cut)
      EXPECT_EQ(FilterInPieces(c.raw, {cut}), c.keys) << "cut at " << cut;
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < c.raw.size(); ++i) every.push_back(i);
    EXPECT_EQ(FilterInPieces(c.raw, every), c.keys) << "one byte at a time";
  }
}

TEST(TelnetInput, KeepsItsPlaceAcrossMany) {
  std::string raw, keys;
  for (const Case& c : Cases()) {
    // A last 255 would take the next case's first byte as its command, and a last CR would drop a
    // LF or NUL there. back() needs every case to have at least one byte.
    if (c.raw.back() == '\xff' || c.raw.back() == '\r') continue;  // would swallow the next case
    raw += c.raw;
    keys += c.keys;
  }
  EXPECT_EQ(FilterInPieces(raw, {}), keys);
}

TEST(TelnetInput, SubnegotiationWithoutItsEndGivesUpAfter512Bytes) {
  const std::string sb = "\xff\xfa\x18";
  // The option byte and 511 more make the longest body; what follows is keys.
  EXPECT_EQ(FilterInPieces(sb + std::string(511, 'a') + "k", {}), "k");
  // The input is 3 + 511 + 1 = 515 bytes, so the count must run on over three pieces, and the last
  // read is empty.
  EXPECT_EQ(FilterInPieces(sb + std::string(511, 'a') + "k", {100, 400, 515}), "k");
  // The option, 507 letters and four 255s make 512, so a doubled 255 counts as two bytes of the
  // body.
  EXPECT_EQ(FilterInPieces(sb + std::string(507, 'a') + "\xff\xff\xff\xff" + "k", {}), "k");
  // One that ends in time leaves nothing behind.
  EXPECT_EQ(FilterInPieces(sb + std::string(509, 'a') + "\xff\xf0k", {}), "k");
  // Inside the bound everything is still the subnegotiation's.
  EXPECT_EQ(FilterInPieces(sb + std::string(510, 'a'), {}), "");
}

TEST(TelnetInput, ANegotiatingDoorAnswersTheClientOnceForEachChange) {
  EXPECT_EQ(TelnetOffer(), "\xff\xfb\x01\xff\xfb\x03");  // IAC WILL ECHO, IAC WILL SGA
  struct Answered {
    const char* what;
    std::string client, answers;
  };
  // In the echo case the first DONT gets WONT, the second gets nothing since echo is already off,
  // and DO then turns it on again with WILL.
  const Answered cases[] = {
      {"the offer taken", "\xff\xfd\x01\xff\xfd\x03", ""},
      {"the client's SGA welcomed once", "\xff\xfb\x03\xff\xfb\x03", "\xff\xfd\x03"},
      {"its terminal type and size refused", "\xff\xfb\x18\xff\xfb\x1f",
       "\xff\xfe\x18\xff\xfe\x1f"},
      {"an option the door has not refused", "\xff\xfd\x18", "\xff\xfc\x18"},
      {"echo refused, agreed once, asked again", "\xff\xfe\x01\xff\xfe\x01\xff\xfd\x01",
       "\xff\xfc\x01\xff\xfb\x01"},
      {"the client's SGA ended", "\xff\xfb\x03\xff\xfc\x03\xff\xfc\x03",
       "\xff\xfd\x03\xff\xfe\x03"},
      {"WONT and DONT of what is off", "\xff\xfc\x18\xff\xfe\x18", ""},
      {"between keys and a subnegotiation",
       "a\xff\xfb\x18\xff\xfa\x18\x00"
       "xterm\xff\xf0"
       "b"s,
       "\xff\xfe\x18"},
  };
  for (const Answered& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t cut = 0; cut <= c.client.size(); ++cut) {
      TelnetInput in;
      in.AnswerOptions();
      std::string keys;
      in.Filter(std::string_view(c.client).substr(0, cut), keys);
      std::string answers = in.TakeAnswers();
      in.Filter(std::string_view(c.client).substr(cut), keys);
      answers += in.TakeAnswers();
      EXPECT_EQ(answers, c.answers) << "cut at " << cut;
      // The expected keys come from a filter that does not answer: answering must leave the keys
      // as they are.
      EXPECT_EQ(keys, FilterInPieces(c.client, {})) << "cut at " << cut;
      EXPECT_EQ(in.TakeAnswers(), "");
    }
    // Where the BBS negotiated, the door answers nothing.
    TelnetInput quiet;
    std::string keys;
    quiet.Filter(c.client, keys);
    EXPECT_EQ(quiet.TakeAnswers(), "");
  }
}

TEST(TelnetEscape, DoublesOnly255) {
  EXPECT_EQ(TelnetEscape("a\xff"
                         "b\xff\xff"),
            "a\xff\xff"
            "b\xff\xff\xff\xff");
  // 254 is next to the doubled value and stays single; CR LF passes unchanged too.
  EXPECT_EQ(TelnetEscape("\r\n\xfe"), "\r\n\xfe");
  EXPECT_EQ(TelnetEscape(""), "");
}

}  // namespace
}  // namespace yulden
