#include "tests/support/event_caller.h"

#include <signal.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "tests/support/event_screens.h"
#include "tests/support/first_visit_caller.h"

namespace yulden::e2e {
namespace {

// The name of a "<MORE>" that no text told.
const std::string kUnknownMore = "unknown <MORE>";

// The texts the walk waits for: "<MORE>", and each screen's own text, which
// is its prompt or tells whose the next "<MORE>" is. The tree's text is
// typed a letter at a time and never comes whole: its "<MORE>" is the one
// that follows the opened present's.
struct Awaited {
  std::string text;
  std::optional<ScreenId> screen;  // none: a "<MORE>"
  bool beforeMore;                 // a screen's own text, its prompt the next "<MORE>"
};
const std::vector<Awaited>& AwaitedTexts() {
  static const std::vector<Awaited> texts = [] {
    std::vector<Awaited> all = {{std::string(kMore), std::nullopt, false}};
    for (const EventScreen& screen : kEventScreens)
      if (!screen.typed)
        all.push_back({std::string(screen.text), screen.id, screen.prompt == kMore});
    return all;
  }();
  return texts;
}

template <std::size_t N>
std::string_view Pick(std::mt19937& rng, const std::array<std::string_view, N>& keys) {
  return keys[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// The value `shown` on the caller's screen, if some row shows it.
std::optional<std::string> Shown(const VtermScreen& screen, const ShownValue& shown) {
  const int row = screen.FindRow(shown.lead);
  if (row == 0) return std::nullopt;
  const std::string text = screen.Row(row);
  const std::optional<std::string_view> value = ValueIn(text, shown);
  if (!value) return std::nullopt;
  return std::string(*value);
}

// What stays on the caller's screen until the next screen is drawn: the
// stocking's gold, the opened package's colour and the card's friend.
void Observe(const VtermScreen& screen, VisitRecord& record) {
  if (record.stockingGold == 0) {
    if (std::optional<std::string> gold = Shown(screen, kStockingGold))
      record.stockingGold = std::atoi(gold->c_str());
  }
  if (record.present != 0 && record.packageWord.empty()) {
    if (std::optional<std::string> word = Shown(screen, kPackageWord)) record.packageWord = *word;
  }
  if (record.present != 0 && record.cardFriend.empty()) {
    if (std::optional<std::string> name = Shown(screen, kCardFriend)) record.cardFriend = *name;
  }
}

void MakeCut(ProgramRun& run, Cut cut) {
  switch (cut) {
    case Cut::kNone:
      break;
    case Cut::kHangUp:
      run.CloseLine();
      break;
    case Cut::kSighup:
      run.Kill(SIGHUP);
      break;
    case Cut::kSigterm:
      run.Kill(SIGTERM);
      break;
  }
}

}  // namespace

std::string PlainName(const std::string& name) {
  std::string plain;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '`' && i + 1 < name.size()) {
      ++i;
      continue;
    }
    plain += name[i];
  }
  return plain;
}

const char* CutName(Cut cut) {
  switch (cut) {
    case Cut::kNone:
      return "none";
    case Cut::kHangUp:
      return "hang-up";
    case Cut::kSighup:
      return "SIGHUP";
    case Cut::kSigterm:
      return "SIGTERM";
  }
  return "?";
}

const std::vector<std::string>& PresentWords() {
  static const std::vector<std::string> words = {"",       "green", "red",    "blue",  "orange",
                                                 "silver", "gold",  "yellow", "purple"};
  return words;
}

std::string VisitRecord::Describe() const {
  std::string s = "node " + std::to_string(node) + ", player " + std::to_string(player.number) +
                  " (" + player.plainName + "): " + (refused ? "repeat" : "first") +
                  " visit, gold " + std::to_string(stockingGold) + ", present " +
                  std::to_string(present) + " " + packageWord + ", card from \"" + cardFriend +
                  "\", cut " + CutName(cut) + " after " + std::to_string(screensAnswered) +
                  " screens, exit " + std::to_string(exitCode) + "; screens:";
  for (const std::string& t : trail) s += " [" + t + "]";
  if (!fault.empty()) s += "; fault: " + fault + "\n" + screens;
  return s;
}

VisitRecord WalkVisit(ProgramRun& run, std::mt19937& choices, const CutPlan& plan,
                      Timeout screenTimeout, int present) {
  VisitRecord record;
  FirstVisitCaller caller(run);
  std::vector<std::string> texts;
  for (const Awaited& a : AwaitedTexts()) texts.push_back(a.text);
  // The screen whose "<MORE>" comes next, as its text told.
  std::optional<ScreenId> pending;
  bool afterOpened = false;
  bool cutScreenAnswered = false;
  for (;;) {
    const bool cutNow =
        plan.afterScreen.empty() ? record.screensAnswered == plan.afterScreens : cutScreenAnswered;
    if (plan.cut != Cut::kNone && cutNow) {
      if (!plan.afterText.empty() && caller.AwaitFirst({plan.afterText}, screenTimeout) != 0)
        record.fault = "\"" + plan.afterText + "\" never came";
      run.Settle(Timeout{plan.delayMs});
      Observe(run.CallerScreen(), record);
      MakeCut(run, plan.cut);
      record.cut = plan.cut;
      if (plan.afterCut) plan.afterCut();
      break;
    }
    const int found = caller.AwaitFirst(texts, screenTimeout);
    Observe(run.CallerScreen(), record);
    if (found < 0) {
      if (!run.Ended()) record.fault = "no screen came within the time-out";
      break;
    }
    const Awaited& awaited = AwaitedTexts()[static_cast<std::size_t>(found)];
    if (awaited.beforeMore) {
      pending = awaited.screen;
      continue;
    }
    std::optional<ScreenId> screen = awaited.screen;
    if (!screen) {
      if (!pending && afterOpened) pending = ScreenId::kTree;
      screen = std::exchange(pending, std::nullopt);
    }
    const std::string name = screen ? std::string(Screen(*screen).name) : kUnknownMore;
    record.trail.push_back(name);
    // Now and then the caller takes a moment before answering.
    if (std::uniform_int_distribution<int>(0, 3)(choices) == 0)
      run.Settle(Timeout{std::uniform_int_distribution<int>(1, 40)(choices)});

    if (!plan.afterScreen.empty() && plan.afterScreen == name) {
      if (plan.atScreen) plan.atScreen();
      cutScreenAnswered = true;
    }
    if (screen) {
      switch (*screen) {
        case ScreenId::kEvening1:
        case ScreenId::kEvening2:
        case ScreenId::kEvening3:
          record.sawEvening = true;
          break;
        case ScreenId::kOpened:
          afterOpened = true;
          break;
        case ScreenId::kRefusal:
          record.refused = true;
          break;
        case ScreenId::kDedication:
          record.sentDedicationKey = true;
          break;
        case ScreenId::kFarewell:
          record.sawFarewell = true;
          break;
        default:
          break;
      }
    }
    std::string key;
    switch (screen ? Screen(*screen).takes : Takes::kDefaultSet) {
      case Takes::kAnyKey:
        key = Pick(choices, kAnyKeys);
        break;
      case Takes::kDefaultSet:
        key = Pick(choices, kDefaultSetKeys);
        break;
      case Takes::kWakeUpMenu: {
        bool sleep =
            record.fellAsleep < 2 && std::uniform_int_distribution<int>(0, 2)(choices) == 0;
        bool lower = std::uniform_int_distribution<int>(0, 1)(choices) == 1;
        // One character built, not a view assigned: GCC 12's -Wrestrict takes
        // that assignment for an overlap in an optimised build.
        const char letter = (sleep ? kFallAsleep : kExamineStocking).front();
        key.assign(1, lower ? static_cast<char>(std::tolower(static_cast<unsigned char>(letter)))
                            : letter);
        if (sleep) ++record.fellAsleep;
        break;
      }
      case Takes::kPresent:
        record.present = std::uniform_int_distribution<int>(1, 8)(choices);
        if (present != 0) record.present = present;
        key = std::to_string(record.present);
        break;
      case Takes::kNothing:
        break;
    }
    if (!key.empty()) {
      record.trail.back() += ' ';
      record.trail.back() += std::to_string(static_cast<unsigned char>(key[0]));
      run.SendKeys(key);
    }
    ++record.screensAnswered;
  }
  if (!record.fault.empty()) {
    // Something never came: the run is stuck; what it shows tells where.
    record.screens = run.Describe();
    record.exitCode = run.Wait(Timeout{2000});
  } else {
    record.exitCode = run.Wait(screenTimeout);
  }
  Observe(run.CallerScreen(), record);
  record.keyboardRestored = run.KeyboardRestored();
  return record;
}

}  // namespace yulden::e2e
