#include "tests/support/first_visit_caller.h"

#include <regex>

namespace yulden::e2e {

namespace {

// The screens' own texts, in the order in which a first visit shows them.
const std::string kEvening1 = "A wonderful feeling overcomes you as you make your way...";
const std::string kEvening2 = "dance in their heads...";
const std::string kEvening3 = "and so to sleep...  and dream...  and remember... ";
const std::string kWakeUpMenu = "Your wish ";
const std::string kAsleep = "I guess this is one day you don't get to sleep in!";
const std::string kStocking = "You vow to share a little with the less fortunate tiny ones...";
const std::string kPresents = ") Purple one";
const std::string kOpened = "the little one has the package open, and shows you...";
const std::string kTree = "And all the best in 2002!";
const std::string kDedication = "very much in these troubled times...";
const std::string kFarewell = "Escorting you back to Other Places on ";
const std::string kMore = "<MORE>";

}  // namespace

int FirstVisitCaller::AwaitFirst(const std::vector<std::string>& texts, Timeout timeout) {
  int found = -1;
  std::size_t end = 0;
  auto arrived = [&](const VtermScreen&) {
    const std::string& text = run_.CallerText();
    std::size_t first = std::string::npos;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::size_t at = text.find(texts[i], mark_);
      if (at < first) {
        first = at;
        found = static_cast<int>(i);
        end = at + texts[i].size();
      }
    }
    return first != std::string::npos;
  };
  if (!run_.ReadUntil(arrived, timeout)) return -1;
  mark_ = end;
  return found;
}

bool FirstVisitCaller::Await(std::string_view text) {
  return AwaitFirst({std::string(text)}) == 0;
}

bool FirstVisitCaller::ToWakeUpMenu() {
  const int first = AwaitFirst({kEvening1, kWakeUpMenu});
  if (first == 1) return true;
  if (first != 0) return false;
  // The evening's first two <MORE> take any key, the third one of the
  // single-key prompt's set.
  if (!Await(kMore)) return false;
  run_.SendKeys("x");
  if (!Await(kEvening2) || !Await(kMore)) return false;
  run_.SendKeys("x");
  if (!Await(kEvening3) || !Await(kMore)) return false;
  run_.SendKeys(" ");
  return Await(kWakeUpMenu);
}

bool FirstVisitCaller::FallAsleep() {
  run_.SendKeys("F");
  if (!Await(kAsleep) || !Await(kMore)) return false;
  run_.SendKeys(" ");
  return Await(kWakeUpMenu);
}

std::optional<int> FirstVisitCaller::ExamineStocking() {
  run_.SendKeys("E");
  if (!Await(kStocking) || !Await(kMore)) return std::nullopt;
  static const std::regex kGold(R"(And pull it out with\.\.\.\. (\d+) gold pieces!)");
  std::smatch m;
  const std::string row = run_.CallerScreen().Row(6);
  if (!std::regex_match(row, m, kGold)) return std::nullopt;
  return std::stoi(m[1].str());
}

bool FirstVisitCaller::OpenPresent(char key) {
  run_.SendKeys(" ");
  if (!Await(kPresents)) return false;
  run_.SendKeys(std::string(1, key));
  return Await(kOpened) && Await(kMore);
}

bool FirstVisitCaller::ToTree() {
  run_.SendKeys(" ");
  // The tree scene types its greeting a letter at a time between sparkles,
  // so it is seen on the screen: its last line, and its <MORE> on row 23
  // (which the morning's last screen had too, but not with the greeting).
  auto atTree = [](const VtermScreen& screen) {
    return screen.Contains(kTree) && screen.Text(23, 1, 6) == kMore;
  };
  if (!run_.ReadUntil(atTree)) return false;
  // Whatever the tree scene sent is behind us; what comes next comes only
  // after a key.
  mark_ = run_.CallerText().size();
  return true;
}

bool FirstVisitCaller::ToClosingMore() {
  if (!ToTree()) return false;
  run_.SendKeys("x");
  return Await(kDedication) && Await(kMore);
}

bool FirstVisitCaller::ToFarewell() {
  run_.SendKeys("x");
  return Await(kFarewell);
}

}  // namespace yulden::e2e
