/*
 * Matches the report byte by byte, keeping the part seen so far in held_, which lasts from one
 * Filter call to the next and is empty when no match is under way.
 */
#include "platform/cursor_report.h"

namespace yulden {

namespace {
constexpr char kEsc = 27;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool CursorReportFilter::Continues(char c) const {
  if (held_.size() >= kMostHeld) return false;
  if (held_.size() == 1) return c == '[';
  if (IsDigit(c) || c == 'R') return true;
  return c == ';' && held_.find(';') == std::string::npos;
}

void CursorReportFilter::Filter(std::string_view in, std::string& keys) {
  for (char c : in) {
    // The byte that breaks a match is then looked at afresh: in ESC ESC [ the second ESC releases
    // the first as a key and starts a new match.
    if (!held_.empty() && !Continues(c)) Release(keys);
    if (held_.empty()) {
      if (expecting_ && c == kEsc) {
        held_.push_back(c);
      } else {
        keys.push_back(c);
      }
      continue;
    }
    if (c != 'R') {
      held_.push_back(c);
      continue;
    }
    // ESC [ row ; column R: an empty or missing number is 1.
    const std::size_t semicolon = held_.find(';');
    int column = 0;
    if (semicolon != std::string::npos) {
      for (std::size_t i = semicolon + 1; i < held_.size(); ++i) {
        // Growth stops once the value reaches 10000, so it never passes 99999 and cannot overflow.
        if (column < 10000) column = column * 10 + (held_[i] - '0');
      }
    }
    column_ = column == 0 ? 1 : column;
    expecting_ = false;
    held_.clear();
  }
}

void CursorReportFilter::Release(std::string& keys) {
  keys += held_;
  held_.clear();
}

}  // namespace yulden
