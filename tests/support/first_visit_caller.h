#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/program_run.h"

namespace yulden::e2e {

enum class ScreenId;  // tests/support/event_screens.h

// The caller of a first visit of the day on a ProgramRun: it answers each
// screen (kEventScreens: its text, its prompt, its key) when that screen's
// own text has arrived, looking only at what came after the text it waited
// for last. The evening story is answered when it appears, so a caller can
// also start at the wake-up menu. Every step returns false when its text did
// not come (timeout, or the program ended).
class FirstVisitCaller {
 public:
  explicit FirstVisitCaller(ProgramRun& run) : run_(run) {}

  // Waits for `text` after the last text waited for.
  bool Await(std::string_view text);
  // Waits until one of `texts` has come; the index of the one that came
  // first, or -1.
  int AwaitFirst(const std::vector<std::string>& texts, Timeout timeout = kGenerous);

  // Through the evening story, when it is shown, to the wake-up menu's prompt.
  bool ToWakeUpMenu();
  // Sends `keys` at the wake-up menu ("F", "f", or keys it ignores).
  void Press(std::string_view keys) { run_.SendKeys(keys); }
  // F at the menu: the falling-asleep lines and their <MORE>, answered, and
  // the menu again.
  bool FallAsleep();
  // E at the menu, up to the stocking's <MORE>: the gold shown, if any.
  std::optional<int> ExamineStocking();
  // Past the stocking's <MORE> to the presents; `key` picks one. Returns at
  // the opened present's <MORE>, with the screen showing the gift.
  bool OpenPresent(char key);
  // Past the morning's last <MORE> to the tree scene's twinkling sky: its
  // greeting typed and its <MORE> on the screen.
  bool ToTree();
  // Past the morning's last <MORE> and the tree scene to the closing scene's
  // <MORE>.
  bool ToClosingMore();
  // Past the closing scene's <MORE> to the farewell.
  bool ToFarewell();

 private:
  // Waits for the screen's text and its prompt, and sends its key.
  bool Answer(ScreenId id);

  ProgramRun& run_;
  std::size_t mark_ = 0;
};

}  // namespace yulden::e2e
