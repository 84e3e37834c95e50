#include "tests/support/event_caller.h"

#include <signal.h>

#include <array>
#include <cstdlib>
#include <string_view>

#include "tests/support/first_visit_caller.h"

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

// The texts the walk waits for: the prompts, and before each "<MORE>" the
// text of its screen, which tells which "<MORE>" it is.
struct Awaited {
  std::string text;
  Screen screen;     // the screen whose prompt this is
  bool beforeMore;   // a screen's own text, its prompt the next "<MORE>"
};
const std::vector<Awaited>& AwaitedTexts() {
  static const std::vector<Awaited> texts = {
      {"<MORE>", Screen::kUnknownMore, false},
      {"Your wish ", Screen::kWakeMenu, false},
      {") Purple one", Screen::kPresents, false},
      {"Press a key, ", Screen::kRefusal, false},
      {"Escorting you back to Other Places on ", Screen::kFarewell, false},
      {"A wonderful feeling overcomes you", Screen::kEveningPresent, true},
      {"dance in their heads...", Screen::kEveningTree, true},
      {"and remember... ", Screen::kEveningPicture, true},
      {"one day you don't get to sleep in!", Screen::kFellAsleep, true},
      {" gold pieces!", Screen::kStocking, true},
      {"and starts ripping at the wrapping", Screen::kOpened, true},
      {"Dedicated to the many children", Screen::kDedication, true},
  };
  return texts;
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
  Screen pending = Screen::kUnknownMore;
  bool afterOpened = false;
  bool cutScreenAnswered = false;
  for (;;) {
    const bool cutNow = plan.afterScreen.empty() ? record.screensAnswered == plan.afterScreens
                                                 : cutScreenAnswered;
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
    Screen screen = awaited.screen;
    if (screen == Screen::kUnknownMore) {
      // The tree's "<MORE>" follows no text of its own: its greeting is
      // typed a letter at a time.
      if (pending == Screen::kUnknownMore && afterOpened) pending = Screen::kTree;
      screen = pending;
      pending = Screen::kUnknownMore;
    }
    record.trail.push_back(ScreenName(screen));
    // Now and then the caller takes a moment before answering.
    if (std::uniform_int_distribution<int>(0, 3)(choices) == 0)
      run.Settle(Timeout{std::uniform_int_distribution<int>(1, 40)(choices)});

    if (!plan.afterScreen.empty() && plan.afterScreen == ScreenName(screen)) {
      if (plan.atScreen) plan.atScreen();
      cutScreenAnswered = true;
    }
    std::string key;
    switch (screen) {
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
      case Screen::kOpened:
        afterOpened = true;
        key = Pick(choices, kDefaultSetKeys);
        break;
      case Screen::kRefusal:
        record.refused = true;
        key = Pick(choices, kDefaultSetKeys);
        break;
      case Screen::kFellAsleep:
      case Screen::kStocking:
      case Screen::kUnknownMore:
        key = Pick(choices, kDefaultSetKeys);
        break;
      case Screen::kPresents:
        record.present = std::uniform_int_distribution<int>(1, 8)(choices);
        if (present != 0) record.present = present;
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
