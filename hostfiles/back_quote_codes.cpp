/*
 * Cuts text into plain runs and two-character codes, handed to the callbacks in text order. Each
 * plain run is a view into the caller's text.
 */
#include "hostfiles/back_quote_codes.h"

namespace yulden {

void ReadBackQuoteCodes(std::string_view text, const std::function<void(std::string_view)>& plain,
                        const std::function<void(char)>& code) {
  for (;;) {
    const std::size_t at = text.find(kBackQuote);
    if (at == std::string_view::npos) break;
    if (at > 0) plain(text.substr(0, at));
    if (at + 1 >= text.size()) return;  // a lone back-quote at the end selects nothing
    code(text[at + 1]);
    // The check above leaves at + 2 no greater than the size, as remove_prefix needs.
    text.remove_prefix(at + kBackQuoteCodeSize);
  }
  if (!text.empty()) plain(text);
}

std::optional<char> LeadingCodeSelector(std::string_view text) {
  if (text.size() < kBackQuoteCodeSize || text[0] != kBackQuote) return std::nullopt;
  return text[1];
}

std::string BackQuoteCode(char selector) { return {kBackQuote, selector}; }

}  // namespace yulden
