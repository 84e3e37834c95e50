/*
 * Checks how TakeKey splits terminal bytes into keys. Keys drains a whole buffer as if nothing
 * more will arrive, so the first two tests compare complete key lists and would notice a stray or
 * lost key. The last test calls TakeKey directly instead, because it looks at what stays in the
 * buffer between calls.
 */
#include "platform/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yulden {
namespace {

using namespace std::string_literals;

// The s suffix keeps the zero byte: a plain "\0" would convert to an empty string, and the result
// would be the scan code alone.
std::string Ext(char code) { return "\0"s + code; }

// Every key that `bytes` gives when all of them have arrived.
std::vector<std::string> Keys(std::string bytes) {
  std::vector<std::string> keys;
  // An empty result ends the loop. With false it comes only from a used-up buffer, since TakeKey
  // skips unknown sequences itself.
  for (std::string k; !(k = TakeKey(bytes, false)).empty();) keys.push_back(k);
  EXPECT_EQ(bytes, "");
  return keys;
}

TEST(TakeKey, TurnsSequencesIntoScanCodes) {
  struct Case {
    std::string bytes;
    std::string key;
  };
  const Case cases[] = {
      {"\x1b[A", Ext(scan::Up)},     {"\x1b[B", Ext(scan::Down)},  {"\x1b[C", Ext(scan::Right)},
      {"\x1b[D", Ext(scan::Left)},   {"\x1bOA", Ext(scan::Up)},    {"\x1b[1;5D", Ext(scan::Left)},
      {"\x1b[H", Ext(scan::Home)},   {"\x1b[F", Ext(scan::End)},   {"\x1bOH", Ext(scan::Home)},
      {"\x1bOF", Ext(scan::End)},    {"\x1b[1~", Ext(scan::Home)}, {"\x1b[2~", Ext(scan::Ins)},
      {"\x1b[3~", Ext(scan::Del)},   {"\x1b[4~", Ext(scan::End)},  {"\x1b[5~", Ext(scan::PgUp)},
      {"\x1b[6~", Ext(scan::PgDn)},  {"\x1bOP", Ext(scan::F1)},    {"\x1bOS", Ext(scan::F4)},
      {"\x1b[11~", Ext(scan::F1)},   {"\x1b[15~", Ext(scan::F5)},  {"\x1b[17~", Ext(scan::F6)},
      {"\x1b[21~", Ext(scan::F10)},  {"\x1b[[A", Ext(scan::F1)},   {"\x1b[[E", Ext(scan::F5)},
      {"\x1b[3;2~", Ext(scan::Del)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Keys(c.bytes), std::vector<std::string>{c.key});
  }
}

TEST(TakeKey, PlainBytesBackspaceAndEscape) {
  EXPECT_EQ(Keys("a\r\x7f\x08\x03"), (std::vector<std::string>{"a", "\r", "\x08", "\x08", "\x03"}));
  EXPECT_EQ(Keys("\x1b"), std::vector<std::string>{"\x1b"});
  // A sequence with a number no key has is swallowed whole.
  EXPECT_EQ(Keys("\x1b[99999999999999999999~x"), std::vector<std::string>{"x"});
  EXPECT_EQ(Keys("\x1bx"), (std::vector<std::string>{"\x1b", "x"}));
  // The second ESC is neither O nor [, so the first is taken alone as Escape and the second still
  // starts the arrow sequence.
  EXPECT_EQ(Keys("\x1b\x1b[A"), (std::vector<std::string>{"\x1b", Ext(scan::Up)}));
  EXPECT_EQ(Keys("\xe9"), std::vector<std::string>{"\xe9"});
  // A sequence that no key has gives nothing; the keys around it stay.
  EXPECT_EQ(Keys("a\x1b[99~b\x1b[200;1Zc"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(TakeKey, WaitsForTheRestOfASequenceOnlyWhileMoreMayCome) {
  const std::pair<std::string, std::string> splits[] = {
      {"\x1b", "[A"}, {"\x1b[", "A"}, {"\x1b[1", "5~"}, {"\x1bO", "P"}, {"\x1b[[", "B"}};
  for (const auto& [start, rest] : splits) {
    std::string pending = start;
    EXPECT_EQ(TakeKey(pending, true), "");
    EXPECT_EQ(pending, start);
    pending += rest;
    // Size 2 is character 0 plus a scan code, so both pieces were read as one key: ESC [ 1 and
    // then 5~ give number 15, F5.
    EXPECT_EQ(TakeKey(pending, true).size(), 2u) << testing::PrintToString(start);
    EXPECT_EQ(pending, "");
  }
  std::string lone = "\x1b[";
  EXPECT_EQ(TakeKey(lone, false), "\x1b");
  EXPECT_EQ(TakeKey(lone, false), "[");
}

}  // namespace
}  // namespace yulden
