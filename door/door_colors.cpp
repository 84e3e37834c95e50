/*
 * Splits text at the door's in-text colour codes, a byte 3 and a selector, and maps selectors to
 * colour pairs. ReadDoorCodes is the one parser here: StripDoorCodes runs it with an empty code
 * handler, and CenterText takes its width from that result. No state is kept between calls.
 */
#include <array>
#include <string>

#include "door/door_colors.h"

namespace yulden {

const std::string_view DefaultKeySet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890 "
    "?.,';:][}{=+-_)(*&^%$#@!\\|\b\r";

namespace {

struct Pair {
  int fg, bg;
};

// Colour pairs of the door's own codes 1 to 36 ("1".."9", "A".."Z", "[").
constexpr std::array<Pair, 37> kDoorCodes = {{
    {7, 0},  {11, 0}, {14, 0}, {5, 0},  {15, 1}, {2, 0},  {28, 0}, {1, 0},  {15, 0}, {10, 0},
    {14, 1}, {13, 1}, {11, 1}, {7, 1},  {14, 2}, {15, 2}, {15, 3}, {14, 3}, {0, 3},  {15, 4},
    {14, 4}, {11, 4}, {10, 4}, {15, 5}, {14, 5}, {0, 5},  {0, 6},  {11, 6}, {14, 6}, {15, 6},
    {0, 7},  {1, 7},  {14, 7}, {15, 7}, {23, 0}, {30, 0}, {31, 0},
}};

}  // namespace

std::pair<int, int> DoorColorPair(char selector) {
  int code = static_cast<unsigned char>(selector) - 48;
  // Skips the seven characters between '9' and 'A': 'A' is 65 - 48 = 17, then 10, the pair {14,
  // 1}. ':' becomes 3 and so shares the colours of '3'.
  if (code > 9) code -= 7;
  if (code < 1 || code > 36) return {7, 0};
  const auto& pair = kDoorCodes[static_cast<std::size_t>(code)];
  return {pair.fg, pair.bg};
}

void ReadDoorCodes(std::string_view text, const std::function<void(std::string_view)>& plain,
                   const std::function<void(char)>& code) {
  for (;;) {
    const std::size_t at = text.find('\x03');
    if (at == std::string_view::npos) break;
    if (at > 0) plain(text.substr(0, at));
    if (at + 1 >= text.size()) return;  // a lone 3 at the end changes nothing
    code(text[at + 1]);
    text.remove_prefix(at + 2);
  }
  if (!text.empty()) plain(text);
}

std::string StripDoorCodes(std::string_view text) {
  std::string out;
  ReadDoorCodes(
      text, [&out](std::string_view part) { out.append(part); }, [](char) {});
  return out;
}

std::string CenterText(std::string_view text) {
  // Codes take no width: 21 visible characters give 39 - 10 = 29 blanks, and from 78 on there are
  // none.
  long blanks = 39 - static_cast<long>(StripDoorCodes(text).size()) / 2;
  return std::string(blanks > 0 ? static_cast<std::size_t>(blanks) : 0, ' ') + std::string(text);
}

}  // namespace yulden
