#include "event/color_codes.h"

#include <gtest/gtest.h>

namespace yulden {
namespace {

TEST(StripColorCodes, DropsEachBackQuoteWithTheCharacterAfterIt) {
  struct Case { std::string text, stripped; };
  const std::vector<Case> cases = {
      {"Bob", "Bob"},
      {"`@Bob", "Bob"},
      {"`@B`0ob`.", "Bob"},
      {"Bob`", "Bob"},        // a back-quote at the end goes alone
      {"``2Bob", "2Bob"},     // the first swallows the second
      {"`", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string result;
    StripColorCodes(c.text, result);
    EXPECT_EQ(result, c.stripped) << c.text;
  }
}

TEST(StripColorCodes, AppendsToTheResult) {
  std::string result = "Sir ";
  StripColorCodes("`$Bob", result);
  EXPECT_EQ(result, "Sir Bob");
}

}  // namespace
}  // namespace yulden
