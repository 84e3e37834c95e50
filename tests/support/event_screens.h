// The event's screens as a caller meets them: the text that tells each screen
// from the others, what waits for the caller's key, and the keys that answer
// it. The scripted callers (FirstVisitCaller, WalkVisit, the benchmarks'
// answers and, through tests/tools/event_screens, scripts/pictures) all read
// their screens and keys from here. Data only: no test framework, no system.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace yulden::e2e {

// In the order in which a first visit meets them, then the repeat visit's
// own screen.
enum class ScreenId {
  kEvening1,    // the evening story: the busy day beside the present
  kEvening2,    // the tree that grows with the story
  kEvening3,    // the child's thank-you
  kWakeUpMenu,  // (E)xamine your stocking, (F)all asleep
  kFellAsleep,  // the menu's F: the tiny hands again
  kStocking,    // the gold in the stocking
  kPresents,    // the eight presents
  kOpened,      // the present opened, and the card from the friend
  kTree,        // the night sky with the big tree, twinkling until a key
  kRefusal,     // a second visit the same day
  kDedication,  // the closing scene
  kFarewell,    // "Escorting you back", the run's last screen; the last id
};

// Which keys answer a screen's prompt.
enum class Takes {
  kAnyKey,      // a <MORE> that takes any key at all
  kDefaultSet,  // the single-key prompt's default set
  kWakeUpMenu,  // E or F, in either case
  kPresent,     // a digit from 1 to 8
  kNothing,     // no prompt: the run ends by itself
};

struct EventScreen {
  ScreenId id;
  std::string_view name;  // as VisitRecord::trail and CutPlan::afterScreen name it
  // The screen's own text. In the bytes the caller receives as it is,
  // unless `typed`: then it is typed a letter at a time between other
  // drawing, and only the caller's screen shows it whole.
  std::string_view text;
  // What waits for the key once the text has come: "<MORE>" after it, or
  // the text itself (a prompt); empty for none.
  std::string_view prompt;
  std::string_view key;  // the scripted callers' answer
  Takes takes;
  bool typed = false;
};

inline constexpr std::string_view kMore = "<MORE>";

inline constexpr std::array<EventScreen, 12> kEventScreens = {{
    {ScreenId::kEvening1, "evening 1", "A wonderful feeling overcomes you as you make your way...",
     kMore, "x", Takes::kAnyKey},
    {ScreenId::kEvening2, "evening 2", "dance in their heads...", kMore, "x", Takes::kAnyKey},
    {ScreenId::kEvening3, "evening 3", "and so to sleep...  and dream...  and remember... ", kMore,
     " ", Takes::kDefaultSet},
    {ScreenId::kWakeUpMenu, "wake-up menu", "Your wish ", "Your wish ", "E", Takes::kWakeUpMenu},
    {ScreenId::kFellAsleep, "fell asleep", "I guess this is one day you don't get to sleep in!",
     kMore, " ", Takes::kDefaultSet},
    {ScreenId::kStocking, "stocking",
     "You vow to share a little with the less fortunate tiny ones...", kMore, " ",
     Takes::kDefaultSet},
    {ScreenId::kPresents, "presents", ") Purple one", ") Purple one", "1", Takes::kPresent},
    {ScreenId::kOpened, "opened present", "the little one has the package open, and shows you...",
     kMore, " ", Takes::kDefaultSet},
    {ScreenId::kTree, "tree", "And all the best in 2002!", kMore, "x", Takes::kAnyKey, true},
    {ScreenId::kRefusal, "refusal", "Press a key, ", "Press a key, ", "x", Takes::kDefaultSet},
    {ScreenId::kDedication, "dedication", "very much in these troubled times...", kMore, "x",
     Takes::kAnyKey},
    {ScreenId::kFarewell, "farewell", "Escorting you back to Other Places on ", "", "",
     Takes::kNothing},
}};

// Screen(id) finds a screen at its id's place: every entry stands there,
// and there is one entry for each id, the last id's last.
constexpr bool EachScreenAtItsIdsPlace() {
  for (std::size_t i = 0; i < kEventScreens.size(); ++i)
    if (static_cast<std::size_t>(kEventScreens[i].id) != i) return false;
  return kEventScreens.size() == static_cast<std::size_t>(ScreenId::kFarewell) + 1;
}
static_assert(EachScreenAtItsIdsPlace(), "kEventScreens must list the screens in ScreenId's order");

inline constexpr const EventScreen& Screen(ScreenId id) {
  return kEventScreens[static_cast<std::size_t>(id)];
}

// The wake-up menu's two answers (its row's key is the first).
inline constexpr std::string_view kExamineStocking = "E";
inline constexpr std::string_view kFallAsleep = "F";

// The screens of a visit in their order, each answered with its key; a
// first visit may fall asleep at the wake-up menu first (F, and the fell
// asleep screen's key) any number of times.
inline constexpr std::array<ScreenId, 10> kFirstVisit = {
    ScreenId::kEvening1,   ScreenId::kEvening2, ScreenId::kEvening3, ScreenId::kWakeUpMenu,
    ScreenId::kStocking,   ScreenId::kPresents, ScreenId::kOpened,   ScreenId::kTree,
    ScreenId::kDedication, ScreenId::kFarewell};
inline constexpr std::array<ScreenId, 3> kRepeatVisit = {ScreenId::kRefusal, ScreenId::kDedication,
                                                         ScreenId::kFarewell};

// Keys that any <MORE> takes: letters, digits, blank, Enter, and keys
// outside the single-key prompt's set (a control key, Escape). No XON or
// XOFF, which hold the output, and no 255, which telnet doubles.
inline constexpr std::array<std::string_view, 8> kAnyKeys = {"x",    "Q",    "7",    " ",
                                                             "\r\n", "\x01", "\x1b", "~"};
// Keys of the single-key prompt's default set.
inline constexpr std::array<std::string_view, 5> kDefaultSetKeys = {"a", "Z", "5", " ", "\r\n"};

// What stays on the caller's screen and tells what the visit drew: a row
// that holds `lead`, the value after it up to `tail` (a tail that is empty:
// up to the row's last '"').
struct ShownValue {
  std::string_view lead;
  std::string_view tail;
};
// The stocking's gold, on row 6.
inline constexpr ShownValue kStockingGold = {"And pull it out with.... ", " gold pieces!"};
inline constexpr int kStockingGoldRow = 6;
// The opened package's colour word (PresentWords).
inline constexpr ShownValue kPackageWord = {"A very small child puts the ",
                                            " package in front of you..."};
// The card's friend, between quotes.
inline constexpr ShownValue kCardFriend = {"\"from ", ""};

// The value that `row` shows, if it holds `shown`'s lead: what follows the
// lead up to its tail (or the last '"'); nothing when the tail is missing
// or the value would be empty.
inline std::optional<std::string_view> ValueIn(std::string_view row, const ShownValue& shown) {
  const std::size_t lead = row.find(shown.lead);
  if (lead == std::string_view::npos) return std::nullopt;
  const std::size_t at = lead + shown.lead.size();
  const std::size_t end = shown.tail.empty() ? row.rfind('"') : row.find(shown.tail, at);
  if (end == std::string_view::npos || end <= at) return std::nullopt;
  return row.substr(at, end - at);
}

}  // namespace yulden::e2e
