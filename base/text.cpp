/*
 * Works through text byte by byte and leaves the caller's copy unchanged. Letters are recognised
 * by their ASCII ranges, not the locale, so bytes from 128 up keep their value. The two control
 * filters test for the same codes; one drops them, the other spells them out.
 */
#include "base/text.h"

namespace yulden {

std::string TrimText(std::string_view text) {
  // Without the cast, bytes from 128 up would be negative where char is signed, and would be
  // trimmed as blanks.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

namespace {
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

std::string WithoutControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) out.push_back(c);
  }
  return out;
}

std::string VisibleControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 32 && u != 127) {
      out.push_back(c);
    } else {
      out += "\\x";
      // The high four bits give the first digit: ESC is 27, so 1, then 11, which is B.
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::string PrintedNumber(long long n) {
  // to_string writes the minus sign itself, so a negative number starts from nothing.
  std::string printed = n >= 0 ? " " : "";
  printed += std::to_string(n);
  return printed;
}

}  // namespace yulden
