#include "platform/terminal_keys.h"

#include <cstddef>

namespace yulden {
namespace {

constexpr char kEsc = 27;
constexpr std::size_t kLongestSequence = 32;

std::string Extended(char code) { return std::string(1, '\0') + code; }

// The key of a letter-final sequence, ESC O x or ESC [ x (with or without
// modifier parameters); "" when unknown.
std::string LetterKey(char final) {
  switch (final) {
    case 'A':
      return Extended(scan::Up);
    case 'B':
      return Extended(scan::Down);
    case 'C':
      return Extended(scan::Right);
    case 'D':
      return Extended(scan::Left);
    case 'H':
      return Extended(scan::Home);
    case 'F':
      return Extended(scan::End);
    case 'P':
      return Extended(scan::F1);
    case 'Q':
      return Extended(scan::F2);
    case 'R':
      return Extended(scan::F3);
    case 'S':
      return Extended(scan::F4);
    default:
      return "";
  }
}

// The key of a CSI sequence ESC [ params final; "" when unknown.
std::string CsiKey(std::string_view params, char final) {
  if (final != '~') return LetterKey(final);
  int n = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;  // ";5" and the like: modifiers
    if (n > 1000) return "";        // no key has such a number
    n = n * 10 + (c - '0');
  }
  switch (n) {
    case 1:
    case 7:
      return Extended(scan::Home);
    case 2:
      return Extended(scan::Ins);
    case 3:
      return Extended(scan::Del);
    case 4:
    case 8:
      return Extended(scan::End);
    case 5:
      return Extended(scan::PgUp);
    case 6:
      return Extended(scan::PgDn);
    case 11:
      return Extended(scan::F1);
    case 12:
      return Extended(scan::F2);
    case 13:
      return Extended(scan::F3);
    case 14:
      return Extended(scan::F4);
    case 15:
      return Extended(scan::F5);
    case 17:
      return Extended(scan::F6);
    case 18:
      return Extended(scan::F7);
    case 19:
      return Extended(scan::F8);
    case 20:
      return Extended(scan::F9);
    case 21:
      return Extended(scan::F10);
    case 23:
      return Extended(scan::F11);
    case 24:
      return Extended(scan::F12);
    default:
      return "";
  }
}

// Length of the sequence at the front of `s` (which begins with ESC) and its
// key: 0 when it is not complete yet, npos when it is no sequence at all.
std::size_t SequenceAt(std::string_view s, std::string& key) {
  constexpr std::size_t kNone = std::string_view::npos;
  if (s.size() < 2) return 0;
  if (s[1] == 'O') {
    if (s.size() < 3) return 0;
    key = LetterKey(s[2]);
    return 3;
  }
  if (s[1] != '[') return kNone;
  if (s.size() >= 3 && s[2] == '[') {  // Linux console: ESC [ [ A .. E
    if (s.size() < 4) return 0;
    if (s[3] >= 'A' && s[3] <= 'E') key = Extended(static_cast<char>(scan::F1 + (s[3] - 'A')));
    return 4;
  }
  for (std::size_t i = 2; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x40 && c <= 0x7E) {
      key = CsiKey(s.substr(2, i - 2), s[i]);
      return i + 1;
    }
    if (c < 0x20 || c > 0x3F || i >= kLongestSequence) return kNone;
  }
  return 0;
}

}  // namespace

std::string TakeKey(std::string& pending, bool more) {
  while (!pending.empty()) {
    if (pending[0] == kEsc) {
      std::string key;
      std::size_t len = SequenceAt(pending, key);
      if (len == 0 && more) return "";
      if (len != 0 && len != std::string_view::npos) {
        pending.erase(0, len);
        if (key.empty()) continue;  // a sequence we do not know: no key
        return key;
      }
      // Not a sequence (or its rest never came): the Escape key itself.
    }
    char c = pending[0];
    pending.erase(0, 1);
    if (c == 127) c = 8;
    return std::string(1, c);
  }
  return "";
}

}  // namespace yulden
