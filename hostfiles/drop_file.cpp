#include "hostfiles/drop_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "base/text.h"
#include "platform/case_blind_lookup.h"
#include "platform/file_read.h"

namespace yulden {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at the start of `text`: an optional sign, digits, and an
// optional point with more digits. It ends at the first character that
// cannot go on with it; `digits` counts those before and after the point.
struct Decimal {
  double value = 0;
  std::size_t length = 0;
  std::size_t digits = 0;
};

Decimal ReadDecimal(std::string_view text) {
  Decimal number;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  for (; i < text.size() && IsDigit(text[i]); ++i, ++number.digits)
    number.value = number.value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && IsDigit(text[i]); ++i, ++number.digits, scale /= 10)
      number.value += (text[i] - '0') * scale;
  }
  if (negative) number.value = -number.value;
  number.length = i;
  return number;
}

// Reads values one after another the way a comma-separated text file is read.
class ValueReader {
 public:
  explicit ValueReader(std::string_view text) : text_(text) {}

  std::string Text(int order) {
    Begin(order);
    std::string value;
    if (pos_ < text_.size() && text_[pos_] == '"') {
      ++pos_;
      std::size_t lineEnd = text_.find_first_of("\r\n", pos_);
      if (lineEnd == std::string_view::npos) lineEnd = text_.size();
      // A value never runs across lines: a quote not closed on its line
      // runs to the end of that line.
      std::size_t close = text_.find('"', pos_);
      const bool closed = close != std::string_view::npos && close < lineEnd;
      std::size_t end = closed ? close : lineEnd;
      value = std::string(text_.substr(pos_, end - pos_));
      pos_ = end;
      if (closed) ++pos_;
      // Whatever stands between the closing quote and the separator is dropped.
      while (pos_ < text_.size() && text_[pos_] != ',' && !IsLineEnd(text_[pos_])) ++pos_;
    } else {
      std::size_t start = pos_;
      while (pos_ < text_.size() && text_[pos_] != ',' && !IsLineEnd(text_[pos_])) ++pos_;
      value = std::string(text_.substr(start, pos_ - start));
    }
    EndValue();
    return value;
  }

  long long Number(int order, long long lowest, long long highest) {
    Begin(order);
    std::size_t start = pos_;
    while (pos_ < text_.size() && !IsBlank(text_[pos_]) && text_[pos_] != ',' &&
           !IsLineEnd(text_[pos_]))
      ++pos_;
    std::string_view token = text_.substr(start, pos_ - start);
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
    EndValue();

    const Decimal number = ReadDecimal(token);
    auto fault = [&](const char* what) {
      return std::runtime_error("drop file value " + std::to_string(order) + " \"" +
                                VisibleControls(token.substr(0, 40)) + "\" " + what);
    };
    if (number.digits == 0 || number.length != token.size()) throw fault("is not a number");
    double value = std::round(number.value);
    if (!(value >= static_cast<double>(lowest) && value <= static_cast<double>(highest)))
      throw fault("is out of range");
    return static_cast<long long>(value);
  }

 private:
  void Begin(int order) {
    if (pos_ >= text_.size())
      throw std::runtime_error("drop file holds only " + std::to_string(order - 1) +
                               " of its 14 values");
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
  }

  // Steps over the comma or the line end that closed a value.
  void EndValue() {
    if (pos_ >= text_.size()) return;
    if (text_[pos_] == ',') {
      ++pos_;
    } else if (text_[pos_] == '\r') {
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    } else if (text_[pos_] == '\n') {
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

double NumericValue(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return ReadDecimal(text).value;
}

int CommPortNumber(std::string_view commPort) {
  std::string_view text = commPort;
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  auto fault = [&](const char* what) {
    return std::runtime_error("drop file comm port \"" + VisibleControls(commPort.substr(0, 40)) +
                              "\" " + what);
  };
  const Decimal mantissa = ReadDecimal(text);
  std::size_t i = mantissa.length;
  long exponent = 0;
  if (mantissa.digits > 0 && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::size_t exponentDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits)
      exponent = std::min(exponent * 10 + (text[i] - '0'), 9999L);
    if (exponentDigits == 0) throw fault("is not a number");
    if (negative) exponent = -exponent;
  }
  if (mantissa.digits == 0 || i != text.size()) throw fault("is not a number");
  const double value = std::round(mantissa.value * std::pow(10.0, exponent));
  if (!(value >= 0 && value <= std::numeric_limits<std::int32_t>::max()))
    throw fault("is out of range");
  return static_cast<int>(value);
}

std::int32_t TimeLimitSeconds(const DropInfo& info) {
  double seconds = std::round(NumericValue(info.minutesLeft) * 60);
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  if (!(seconds <= kMax)) return std::numeric_limits<std::int32_t>::max();
  if (seconds < kMin) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(seconds);
}

DropInfo ParseDropFile(std::string_view contents) {
  constexpr long long kInt16Min = std::numeric_limits<std::int16_t>::min();
  constexpr long long kInt16Max = std::numeric_limits<std::int16_t>::max();
  constexpr long long kInt32Min = std::numeric_limits<std::int32_t>::min();
  constexpr long long kInt32Max = std::numeric_limits<std::int32_t>::max();

  ValueReader in(contents);
  DropInfo info;
  info.playerNumber = static_cast<std::int16_t>(in.Number(1, kInt16Min, kInt16Max));
  info.graphicsMode = static_cast<std::int16_t>(in.Number(2, kInt16Min, kInt16Max));
  in.Text(3);
  in.Text(4);
  info.minutesLeft = in.Text(5);
  info.playerName = in.Text(6);
  info.firstName = in.Text(7);
  info.lastName = in.Text(8);
  info.commPort = in.Text(9);
  in.Number(10, kInt32Min, kInt32Max);
  info.baudRate = static_cast<std::int32_t>(in.Number(11, kInt32Min, kInt32Max));
  info.commMethod = in.Text(12);
  in.Text(13);
  in.Text(14);
  // The number picks a record of the player, day-stamp and mail files.
  if (info.playerNumber < 0)
    throw std::runtime_error("drop file player number " + std::to_string(info.playerNumber) +
                             " is negative");
  return info;
}

DropInfo ReadDropFile(const std::string& path) {
  if (path.empty())
    throw std::runtime_error(
        "no drop file named: the command line ends in no node digit (0 to 9) "
        "and holds no LOCAL");
  // Read in one look, at most as far as 14 lines can need: whatever lies
  // beyond is the end (a huge file takes no more memory). An empty one is no
  // drop file and is removed, as LORD's test for a file does.
  constexpr std::size_t kMostBytes = 8192;
  std::optional<std::string> bytes = ReadFilePart(path, 0, kMostBytes);
  if (bytes && bytes->empty()) RemoveFile(path);
  if (!bytes || bytes->empty())
    throw std::runtime_error("drop file " + path + " is missing or empty");
  return ParseDropFile(*bytes);
}

}  // namespace yulden
