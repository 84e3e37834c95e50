#include "hostfiles/back_quote_codes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace yulden {
namespace {

// The pieces as the reader gives them: plain runs as they stand, each code
// as "[selector]".
std::string Pieces(std::string_view text) {
  std::string out;
  ReadBackQuoteCodes(
      text,
      [&out](std::string_view plain) {
        // Piece by piece: GCC 12's Release build warns falsely on a chain
        // of + that starts from a literal.
        out += '(';
        out += plain;
        out += ')';
      },
      [&out](char selector) {
        out += '[';
        out += selector;
        out += ']';
      });
  return out;
}

TEST(ReadBackQuoteCodes, EachBackQuoteAndTheCharacterAfterItIsOneCode) {
  const struct {
    std::string text, pieces;
  } cases[] = {
      {"Bob", "(Bob)"},
      {"`@Bob", "[@](Bob)"},
      {"`@B`0ob`.", "[@](B)[0](ob)[.]"},
      {"Bob`", "(Bob)"},        // a lone back-quote at the end goes alone
      {"``2Bob", "[`](2Bob)"},  // the first takes the second as its selector
      {"`G`;`}`S", "[G][;][}][S]"},
      {std::string("A`\0B", 4), std::string("(A)[\0](B)", 9)},
      {"`", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Pieces(c.text), c.pieces) << c.text;
}

TEST(LeadingCodeSelector, OnlyACodeRightAtTheStart) {
  const struct {
    std::string text;
    std::optional<char> selector;
  } cases[] = {
      {"`G30000", 'G'},         {"``", '`'},         {"`@Ann", '@'},     {" `G5", std::nullopt},
      {"Ann`G5", std::nullopt}, {"`", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LeadingCodeSelector(c.text), c.selector) << c.text;
}

TEST(BackQuoteCode, IsTheBackQuoteAndTheSelector) {
  EXPECT_EQ(BackQuoteCode('G'), "`G");
  EXPECT_EQ(Pieces(BackQuoteCode('2') + "x"), "[2](x)");
}

}  // namespace
}  // namespace yulden
