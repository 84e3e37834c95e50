/*
 * Writes a visit's record as lines of text and reads it back. On the way out the trail is joined
 * into one value, and each value is escaped so that it stays on its line; on the way in the text
 * is split at line ends, each line at its first blank, and the value is unescaped before it is
 * stored by its key. The two directions share nothing but the key names, so a new field has to be
 * added to both.
 */
#include "tests/support/visit_record_text.h"

#include <cstdlib>
#include <vector>

namespace yulden::e2e {

namespace {

// The backslash is escaped as well, so that a backslash followed by an n in a value is not read
// back as a line end.
std::string Escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

// One pass from the left, taking each backslash with the character after it: two backslashes and
// an n give one backslash and an n. A lone backslash at the end stays as it is.
std::string Unescaped(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return out;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : "\n") + item;
  return out;
}

// Text that ends in a line end gives an empty last item: "a\n" becomes "a" and "". Empty text
// gives no items, so an empty trail comes back empty.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    items.push_back(text.substr(start, end - start));
  items.push_back(text.substr(start));
  return items;
}

}  // namespace

// Keys are written unescaped: an extra key must hold no blank or line end, and must differ from
// the record's own keys, or it is read back as that field.
std::string VisitRecordText(const VisitRecord& r, const std::map<std::string, std::string>& extra) {
  // `cut` goes out as the enumerator's number, so writer and reader must be built with the same
  // values of Cut.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"node", std::to_string(r.node)},
      {"player.number", std::to_string(r.player.number)},
      {"player.name", r.player.name},
      {"player.plainName", r.player.plainName},
      {"refused", std::to_string(r.refused)},
      {"sawEvening", std::to_string(r.sawEvening)},
      {"fellAsleep", std::to_string(r.fellAsleep)},
      {"stockingGold", std::to_string(r.stockingGold)},
      {"present", std::to_string(r.present)},
      {"packageWord", r.packageWord},
      {"cardFriend", r.cardFriend},
      {"sentDedicationKey", std::to_string(r.sentDedicationKey)},
      {"sawFarewell", std::to_string(r.sawFarewell)},
      {"screensAnswered", std::to_string(r.screensAnswered)},
      {"cut", std::to_string(static_cast<int>(r.cut))},
      {"keyboardRestored", std::to_string(r.keyboardRestored)},
      {"exitCode", std::to_string(r.exitCode)},
      {"fault", r.fault},
      {"screens", r.screens},
      {"trail", Joined(r.trail)},
  };
  std::string text;
  for (const auto& [key, value] : fields) text += key + " " + Escaped(value) + "\n";
  for (const auto& [key, value] : extra) text += key + " " + Escaped(value) + "\n";
  return text;
}

VisitRecord VisitRecordFromText(const std::string& text,
                                std::map<std::string, std::string>* extra) {
  VisitRecord r;
  for (const std::string& line : Split(text)) {
    // The line end after the last field leaves an empty item.
    if (line.empty()) continue;
    // Only the first blank separates, so values may hold blanks themselves. A line without one is
    // a key with an empty value.
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : Unescaped(line.substr(blank + 1));
    // Taken of every value, but used only by the number and flag fields; text that is no number
    // gives 0.
    const int number = std::atoi(value.c_str());
    if (key == "node")
      r.node = number;
    else if (key == "player.number")
      r.player.number = number;
    else if (key == "player.name")
      r.player.name = value;
    else if (key == "player.plainName")
      r.player.plainName = value;
    else if (key == "refused")
      r.refused = number != 0;
    else if (key == "sawEvening")
      r.sawEvening = number != 0;
    else if (key == "fellAsleep")
      r.fellAsleep = number;
    else if (key == "stockingGold")
      r.stockingGold = number;
    else if (key == "present")
      r.present = number;
    else if (key == "packageWord")
      r.packageWord = value;
    else if (key == "cardFriend")
      r.cardFriend = value;
    else if (key == "sentDedicationKey")
      r.sentDedicationKey = number != 0;
    else if (key == "sawFarewell")
      r.sawFarewell = number != 0;
    else if (key == "screensAnswered")
      r.screensAnswered = number;
    else if (key == "cut")
      r.cut = static_cast<Cut>(number);
    else if (key == "keyboardRestored")
      r.keyboardRestored = number != 0;
    else if (key == "exitCode")
      r.exitCode = number;
    else if (key == "fault")
      r.fault = value;
    else if (key == "screens")
      r.screens = value;
    else if (key == "trail")
      r.trail = Split(value);
    else if (extra != nullptr)
      (*extra)[key] = value;
  }
  return r;
}

}  // namespace yulden::e2e
