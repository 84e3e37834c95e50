// Any bytes from a caller whose terminal was asked for its cursor position,
// split anywhere and the held bytes given up anywhere: the keys are the
// input with at most one cursor report taken out, in order, and the same
// whether the input came in one read or in two.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "platform/cursor_report.h"

namespace {

bool IsReport(std::string_view s) {
  static const std::regex kReport("\x1b\\[[0-9]*(;[0-9]*)?R");
  return std::regex_match(s.begin(), s.end(), kReport);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool release = data[0] & 1;
  std::size_t split = data[1] % size;
  std::string_view in(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (split > in.size()) split = in.size();

  yulden::CursorReportFilter whole;
  whole.Expect();
  std::string once;
  whole.Filter(in, once);
  whole.Release(once);

  yulden::CursorReportFilter parts;
  parts.Expect();
  std::string twice;
  parts.Filter(in.substr(0, split), twice);
  // Given up between the reads, a report split there is keys.
  if (release) parts.Release(twice);
  parts.Filter(in.substr(split), twice);
  parts.Release(twice);
  if (!release && (once != twice || whole.Column() != parts.Column())) std::abort();

  for (const std::string& keys : {once, twice}) {
    if (keys.size() > in.size()) std::abort();
    if (keys.size() == in.size()) continue;
    // The bytes taken out are one report, and everything else is in order
    // (the report may start anywhere in the keys' and input's common start).
    std::size_t common = 0;
    while (common < keys.size() && keys[common] == in[common]) ++common;
    const std::size_t taken = in.size() - keys.size();
    bool found = false;
    for (std::size_t at = 0; at <= common && !found; ++at) {
      found = in.substr(at + taken) == std::string_view(keys).substr(at) &&
              IsReport(in.substr(at, taken));
    }
    if (!found) std::abort();
  }
  if ((once.size() < in.size()) != whole.Column().has_value()) std::abort();
  return 0;
}
