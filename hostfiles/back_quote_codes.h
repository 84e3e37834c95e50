#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace yulden {

// LORD's back-quote codes, as its names, news and mail carry them: a
// back-quote and the character after it (its selector) are one code, never
// text: a colour, or at the start of a mail line a command that LORD
// carries out. The one reader of them.
inline constexpr char kBackQuote = '`';
inline constexpr std::size_t kBackQuoteCodeSize = 2;

// Reads `text`: each back-quote and its selector (which may be a back-quote
// itself) go to `code` as the selector, the runs between them to `plain`.
// A lone back-quote at the end is dropped.
void ReadBackQuoteCodes(std::string_view text, const std::function<void(std::string_view)>& plain,
                        const std::function<void(char)>& code);
// The selector of the code that `text` starts with; nothing when it starts
// with plain text or a lone back-quote, or is empty.
std::optional<char> LeadingCodeSelector(std::string_view text);
// The code of `selector`: the back-quote and the selector.
std::string BackQuoteCode(char selector);

}  // namespace yulden
