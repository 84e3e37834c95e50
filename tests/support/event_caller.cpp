#include "tests/support/event_caller.h"

#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace yulden::e2e {
namespace {

// Keys that any "<MORE>" wait takes: letters, digits, blank, Enter, and
// keys outside the single-key prompt's set (a control key, Escape). No XON
// or XOFF, which hold the output, and no 255, which telnet doubles.
const std::array<std::string_view, 8> kAnyKeys = {"x", "Q", "7", " ", "\r\n", "\x01", "\x1b", "~"};
// Keys of the single-key prompt's default set.
const std::array<std::string_view, 5> kDefaultSetKeys = {"a", "Z", "5", " ", "\r\n"};

enum class Screen {
  kEveningPresent,  // evening story, screen 1
  kEveningTree,     // screen 2
  kEveningPicture,  // screen 3 (default key set)
  kWakeMenu,
  kFellAsleep,
  kStocking,
  kPresents,
  kOpened,
  kTree,
  kRefusal,
  kDedication,
  kFarewell,
  kUnknownMore,
};

const char* ScreenName(Screen s) {
  switch (s) {
    case Screen::kEveningPresent: return "evening 1";
    case Screen::kEveningTree: return "evening 2";
    case Screen::kEveningPicture: return "evening 3";
    case Screen::kWakeMenu: return "wake-up menu";
    case Screen::kFellAsleep: return "fell asleep";
    case Screen::kStocking: return "stocking";
    case Screen::kPresents: return "presents";
    case Screen::kOpened: return "opened present";
    case Screen::kTree: return "tree";
    case Screen::kRefusal: return "refusal";
    case Screen::kDedication: return "dedication";
    case Screen::kFarewell: return "farewell";
    case Screen::kUnknownMore: return "unknown <MORE>";
  }
  return "?";
}

struct Found {
  Screen screen = Screen::kUnknownMore;
  std::size_t end = 0;  // just past the text that was found
};

bool Has(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// The earliest prompt in the caller's text after `from`; which screen it
// belongs to is told by the text printed since the last one answered.
bool FindNext(std::string_view text, std::size_t from, bool afterOpened, Found& found) {
  struct Trigger {
    std::string_view text;
    Screen screen;
  };
  static constexpr Trigger kTriggers[] = {
      {"<MORE>", Screen::kUnknownMore},
      {"Your wish ", Screen::kWakeMenu},
      {") Purple one", Screen::kPresents},
      {"Press a key, ", Screen::kRefusal},
      {"Escorting you back to Other Places on ", Screen::kFarewell},
  };
  std::size_t best = std::string_view::npos;
  for (const Trigger& t : kTriggers) {
    std::size_t at = text.find(t.text, from);
    if (at != std::string_view::npos && (best == std::string_view::npos || at < best)) {
      best = at;
      found.screen = t.screen;
      found.end = at + t.text.size();
    }
  }
  if (best == std::string_view::npos) return false;
  if (found.screen == Screen::kUnknownMore) {
    std::string_view context = text.substr(from, best - from);
    if (Has(context, "Dedicated to the many children")) found.screen = Screen::kDedication;
    else if (Has(context, "A wonderful feeling overcomes you")) found.screen = Screen::kEveningPresent;
    else if (Has(context, "dance in their heads...")) found.screen = Screen::kEveningTree;
    else if (Has(context, "and remember... ")) found.screen = Screen::kEveningPicture;
    else if (Has(context, "one day you don't get to sleep in!")) found.screen = Screen::kFellAsleep;
    else if (Has(context, " gold pieces!")) found.screen = Screen::kStocking;
    else if (Has(context, "and starts ripping at the wrapping")) found.screen = Screen::kOpened;
    else if (afterOpened) found.screen = Screen::kTree;
  }
  return true;
}

template <std::size_t N>
std::string_view Pick(std::mt19937& rng, const std::array<std::string_view, N>& keys) {
  return keys[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// What stays on the caller's screen until the next screen is drawn: the
// stocking's gold, the opened package's colour and the card's friend.
void Observe(const VtermScreen& screen, VisitRecord& record) {
  if (record.stockingGold == 0) {
    const std::string lead = "And pull it out with.... ";
    int row = screen.FindRow(lead);
    if (row != 0) {
      std::string text = screen.Row(row);
      std::size_t at = text.find(lead) + lead.size();
      std::size_t end = text.find(" gold pieces!", at);
      if (end != std::string::npos) record.stockingGold = std::atoi(text.substr(at, end - at).c_str());
    }
  }
  if (record.present != 0 && record.packageWord.empty()) {
    const std::string lead = "A very small child puts the ";
    int row = screen.FindRow(lead);
    if (row != 0) {
      std::string text = screen.Row(row);
      std::size_t at = text.find(lead) + lead.size();
      std::size_t end = text.find(" package in front of you...", at);
      if (end != std::string::npos) record.packageWord = text.substr(at, end - at);
    }
  }
  if (record.present != 0 && record.cardFriend.empty()) {
    const std::string lead = "\"from ";
    int row = screen.FindRow(lead);
    if (row != 0) {
      std::string text = screen.Row(row);
      std::size_t at = text.find(lead) + lead.size();
      std::size_t end = text.rfind('"');
      if (end != std::string::npos && end > at) record.cardFriend = text.substr(at, end - at);
    }
  }
}

void MakeCut(ProgramRun& run, Cut cut) {
  switch (cut) {
    case Cut::kNone: break;
    case Cut::kHangUp: run.CloseLine(); break;
    case Cut::kSighup: run.Kill(SIGHUP); break;
    case Cut::kSigterm: run.Kill(SIGTERM); break;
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
    case Cut::kNone: return "none";
    case Cut::kHangUp: return "hang-up";
    case Cut::kSighup: return "SIGHUP";
    case Cut::kSigterm: return "SIGTERM";
  }
  return "?";
}

const std::vector<std::string>& PresentWords() {
  static const std::vector<std::string> words = {"",       "green", "red",  "blue",  "orange",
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
  if (!fault.empty()) s += "; fault: " + fault;
  return s;
}

VisitRecord WalkVisit(ProgramRun& run, std::mt19937& choices, const CutPlan& plan,
                      Timeout screenTimeout) {
  VisitRecord record;
  std::size_t seen = 0;
  bool afterOpened = false;
  bool cutDone = false;
  bool cutScreenAnswered = false;
  for (;;) {
    const bool cutNow = plan.afterScreen.empty() ? record.screensAnswered == plan.afterScreens
                                                 : cutScreenAnswered;
    if (plan.cut != Cut::kNone && !cutDone && cutNow) {
      if (!plan.afterText.empty()) {
        const std::size_t from = seen;
        if (!run.ReadUntilText(
                [&](std::string_view text) { return text.find(plan.afterText, from) != std::string_view::npos; },
                screenTimeout)) {
          record.fault = "\"" + plan.afterText + "\" never came";
        }
      }
      run.Settle(Timeout{plan.delayMs});
      Observe(run.CallerScreen(), record);
      MakeCut(run, plan.cut);
      record.cut = plan.cut;
      cutDone = true;
      if (plan.afterCut) plan.afterCut();
      break;
    }
    Found found;
    bool got = run.ReadUntilText(
        [&](std::string_view text) { return FindNext(text, seen, afterOpened, found); },
        screenTimeout);
    Observe(run.CallerScreen(), record);
    if (!got) {
      if (!run.Ended()) record.fault = "no screen came within the time-out";
      break;
    }
    seen = found.end;
    record.trail.push_back(ScreenName(found.screen));
    // Now and then the caller takes a moment before answering.
    if (std::uniform_int_distribution<int>(0, 3)(choices) == 0)
      run.Settle(Timeout{std::uniform_int_distribution<int>(1, 40)(choices)});

    if (!plan.afterScreen.empty() && plan.afterScreen == ScreenName(found.screen)) {
      if (plan.atScreen) plan.atScreen();
      cutScreenAnswered = true;
    }
    std::string key;
    switch (found.screen) {
      case Screen::kEveningPresent:
      case Screen::kEveningTree:
        record.sawEvening = true;
        key = Pick(choices, kAnyKeys);
        break;
      case Screen::kEveningPicture:
        record.sawEvening = true;
        key = Pick(choices, kDefaultSetKeys);
        break;
      case Screen::kWakeMenu: {
        bool sleep = record.fellAsleep < 2 && std::uniform_int_distribution<int>(0, 2)(choices) == 0;
        bool lower = std::uniform_int_distribution<int>(0, 1)(choices) == 1;
        key = sleep ? (lower ? "f" : "F") : (lower ? "e" : "E");
        if (sleep) ++record.fellAsleep;
        break;
      }
      case Screen::kFellAsleep:
      case Screen::kStocking:
      case Screen::kOpened:
      case Screen::kRefusal:
      case Screen::kUnknownMore:
        if (found.screen == Screen::kOpened) afterOpened = true;
        if (found.screen == Screen::kRefusal) record.refused = true;
        key = Pick(choices, kDefaultSetKeys);
        break;
      case Screen::kPresents:
        record.present = std::uniform_int_distribution<int>(1, 8)(choices);
        key = std::to_string(record.present);
        break;
      case Screen::kTree:
        key = Pick(choices, kAnyKeys);
        break;
      case Screen::kDedication:
        record.sentDedicationKey = true;
        key = Pick(choices, kAnyKeys);
        break;
      case Screen::kFarewell:
        record.sawFarewell = true;
        break;
    }
    if (!key.empty()) {
      record.trail.back() += " " + std::to_string(static_cast<unsigned char>(key[0]));
      run.SendKeys(key);
    }
    ++record.screensAnswered;
  }
  record.exitCode = run.Wait(screenTimeout);
  Observe(run.CallerScreen(), record);
  record.keyboardRestored = run.KeyboardRestored();
  return record;
}

}  // namespace yulden::e2e
