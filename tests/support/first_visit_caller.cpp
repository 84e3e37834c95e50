#include "tests/support/first_visit_caller.h"

#include "tests/support/event_screens.h"

namespace yulden::e2e {

namespace {

std::string TextOf(ScreenId id) { return std::string(Screen(id).text); }
std::string KeyOf(ScreenId id) { return std::string(Screen(id).key); }

// The stocking's gold when `row` is its line and nothing else.
std::optional<int> GoldOn(std::string_view row) {
  const ShownValue& gold = kStockingGold;
  if (row.size() <= gold.lead.size() + gold.tail.size() || !row.starts_with(gold.lead) ||
      !row.ends_with(gold.tail))
    return std::nullopt;
  const std::string_view digits =
      row.substr(gold.lead.size(), row.size() - gold.lead.size() - gold.tail.size());
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return std::stoi(std::string(digits));
}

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

bool FirstVisitCaller::Await(std::string_view text) { return AwaitFirst({std::string(text)}) == 0; }

bool FirstVisitCaller::Answer(ScreenId id) {
  const EventScreen& screen = Screen(id);
  if (!Await(screen.text)) return false;
  if (screen.prompt != screen.text && !Await(screen.prompt)) return false;
  run_.SendKeys(screen.key);
  return true;
}

bool FirstVisitCaller::ToWakeUpMenu() {
  const int first = AwaitFirst({TextOf(ScreenId::kEvening1), TextOf(ScreenId::kWakeUpMenu)});
  if (first == 1) return true;
  if (first != 0) return false;
  // The evening's first two <MORE> take any key, the third one of the
  // single-key prompt's set.
  if (!Await(kMore)) return false;
  run_.SendKeys(KeyOf(ScreenId::kEvening1));
  if (!Answer(ScreenId::kEvening2) || !Answer(ScreenId::kEvening3)) return false;
  return Await(Screen(ScreenId::kWakeUpMenu).prompt);
}

bool FirstVisitCaller::FallAsleep() {
  run_.SendKeys(kFallAsleep);
  return Answer(ScreenId::kFellAsleep) && Await(Screen(ScreenId::kWakeUpMenu).prompt);
}

std::optional<int> FirstVisitCaller::ExamineStocking() {
  run_.SendKeys(kExamineStocking);
  const EventScreen& stocking = Screen(ScreenId::kStocking);
  if (!Await(stocking.text) || !Await(stocking.prompt)) return std::nullopt;
  return GoldOn(run_.CallerScreen().Row(kStockingGoldRow));
}

bool FirstVisitCaller::OpenPresent(char key) {
  run_.SendKeys(KeyOf(ScreenId::kStocking));
  if (!Await(Screen(ScreenId::kPresents).prompt)) return false;
  run_.SendKeys(std::string(1, key));
  const EventScreen& opened = Screen(ScreenId::kOpened);
  return Await(opened.text) && Await(opened.prompt);
}

bool FirstVisitCaller::ToTree() {
  run_.SendKeys(KeyOf(ScreenId::kOpened));
  // The tree scene types its greeting a letter at a time between sparkles,
  // so it is seen on the screen: its last line, and its <MORE> on row 23
  // (which the morning's last screen had too, but not with the greeting).
  auto atTree = [](const VtermScreen& screen) {
    return screen.Contains(TextOf(ScreenId::kTree)) && screen.Text(23, 1, 6) == kMore;
  };
  if (!run_.ReadUntil(atTree)) return false;
  // Whatever the tree scene sent is behind us; what comes next comes only
  // after a key.
  mark_ = run_.CallerText().size();
  return true;
}

bool FirstVisitCaller::ToClosingMore() {
  if (!ToTree()) return false;
  run_.SendKeys(KeyOf(ScreenId::kTree));
  const EventScreen& dedication = Screen(ScreenId::kDedication);
  return Await(dedication.text) && Await(dedication.prompt);
}

bool FirstVisitCaller::ToFarewell() {
  run_.SendKeys(KeyOf(ScreenId::kDedication));
  return Await(TextOf(ScreenId::kFarewell));
}

}  // namespace yulden::e2e
