// Writes the event's screens (tests/support/event_screens.h) to standard
// output as JSON, for the scripted caller that is not C++: scripts/pictures.
// {"screens": {name: {"text", "prompt", "key", "typed"}, ...},
//  "first visit": [name, ...], "repeat visit": [name, ...]}
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "tests/support/event_screens.h"

namespace {

using namespace yulden::e2e;

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Names(std::span<const ScreenId> visit) {
  std::string out = "[";
  for (ScreenId id : visit) out += (out.size() > 1 ? ", " : "") + Quoted(Screen(id).name);
  return out + "]";
}

}  // namespace

int main() {
  std::string out = "{\"screens\": {";
  for (const EventScreen& s : kEventScreens) {
    if (s.id != kEventScreens.front().id) out += ",";
    out += "\n  " + Quoted(s.name) + ": {\"text\": " + Quoted(s.text) +
           ", \"prompt\": " + Quoted(s.prompt) + ", \"key\": " + Quoted(s.key) +
           ", \"typed\": " + (s.typed ? "true" : "false") + "}";
  }
  out += "},\n\"first visit\": " + Names(kFirstVisit) +
         ",\n\"repeat visit\": " + Names(kRepeatVisit) + "}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}
