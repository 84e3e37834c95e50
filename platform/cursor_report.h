#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace yulden {

// Takes the answer to a cursor position request (ESC [ 6 n), the report
// ESC [ row ; column R, out of the caller's keys. Armed by Expect(), it
// takes out one report, whenever it comes, also split across reads: bytes
// that may begin the report are held back until the rest shows whether they
// are one. What turns out to be no report (a key, the ESC of an arrow key)
// reaches the keys unchanged and in order. Unarmed it passes every byte.
class CursorReportFilter {
 public:
  // Longer than any report a terminal sends: held bytes past it are keys.
  static constexpr std::size_t kMostHeld = 16;

  void Expect() { expecting_ = true; }
  bool Expecting() const { return expecting_; }
  // `in` as keys, appended to `keys`, without the report.
  void Filter(std::string_view in, std::string& keys);
  // Bytes held back as the possible start of the report.
  bool Holding() const { return !held_.empty(); }
  // Gives the held bytes up as keys (nothing more of them came in time).
  void Release(std::string& keys);
  // The report's column (1 when it gave none), once it came.
  std::optional<int> Column() const { return column_; }

 private:
  bool Continues(char c) const;

  bool expecting_ = false;
  std::string held_;
  std::optional<int> column_;
};

}  // namespace yulden
