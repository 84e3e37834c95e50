#include <algorithm>
#include <string>
#include <utility>

#include "door/door.h"
#include "platform/ansi.h"
#include "platform/cp437.h"
#include "platform/signals.h"

namespace yulden {

namespace {
// Output gathered past this many bytes goes out without waiting for a wait.
constexpr std::size_t kGatherLimit = 4096;
constexpr std::string_view kWriteError = "Error Writing Character to Com Port.  ";
}  // namespace

void Door::Gather(std::string_view text) {
  localOut_.append(text);
  if (LineOpen() && !lineDead_) remoteOut_.append(text);
  if (localOut_.size() > kGatherLimit || remoteOut_.size() > kGatherLimit) Flush();
}

void Door::GatherLocal(std::string_view text) {
  localOut_.append(text);
  if (localOut_.size() > kGatherLimit) WriteConsole(std::exchange(localOut_, {}));
}

void Door::Flush() {
  if (!Deliver(false)) CloseDoor();
}

bool Door::Deliver(bool atEnd) {
  if (lineDead_) {
    // The run is ending already; the line takes nothing more.
    remoteOut_.clear();
    WriteConsole(std::exchange(localOut_, {}));
    return true;
  }
  // The local screen first, then the caller, as each piece always went. The
  // line itself is not looked at first: the waits watch it, and a send to a
  // line that is gone hands nothing over, which SendRemote takes.
  WriteConsole(std::exchange(localOut_, {}));
  std::string remote = std::exchange(remoteOut_, {});
  if (charset_ == CallerCharset::kUtf8) remote = Cp437ToUtf8(remote);
  return SendRemote(remote, atEnd);
}

void Door::PrintText(std::string_view text) {
  ReadDoorCodes(
      text, [this](std::string_view part) { Gather(part); },
      [this](char selector) {
        if (!ansiEnabled_) return;
        auto [fg, bg] = DoorColorPair(selector);
        Gather(ColorSequence(fg, bg));
      });
}

void Door::NewLine() {
  PrintText("\r");
  PrintText("\n");
}

void Door::NewLines(int n) {
  if (n < 1) n = 1;
  for (int i = 0; i < n; ++i) NewLine();
}

void Door::SetColor(int fg, int bg) {
  if (fg == 0 && bg == 0) return;
  PrintText(ColorSequence(fg, bg));
}

std::string Door::ColorSequence(int fg, int bg) const {
  if (!ansiEnabled_) return "";
  return AnsiColorSequence(fg, bg);
}

void Door::MoveCursor(int row, int col) {
  // Sent whether or not the caller takes ANSI.
  Gather(AnsiCursorTo(row, col));
}

void Door::ClearScreen() { PrintText(ansiEnabled_ ? ansi::kClearScreen : "\f"); }

bool Door::SendRemote(std::string_view text, bool atEnd) {
  // The line takes what it can in bounded attempts; 100 attempts in a row
  // that hand over nothing (about ten seconds on a real line) is a line that
  // accepts nothing. Output that the caller holds with XOFF is no failure:
  // it waits for XON, a hang-up or the end of the caller's time.
  int failures = 0;
  while (!text.empty()) {
    // A pending hang-up or SIGTERM is taken before a wait.
    if (!atEnd && !HangupDeferral::Active() && HangupRequested()) {
      ShowCarrierDropped();
      return false;
    }
    const Line::Sent sent = line_->Send(text);
    if (sent.bytes > 0) {
      text.remove_prefix(sent.bytes);
      failures = 0;
      continue;
    }
    if (line_->CarrierLost()) {
      // While a hang-up is held back (files being written) a caller who has
      // gone takes nothing more; the hang-up is taken once the writes are
      // done.
      if (HangupDeferral::Active()) return true;
      ShowCarrierDropped();
      return false;
    }
    if (sent.held) {
      failures = 0;
      if (TimeIsUp() || HangupRequested()) {
        // The run is to end: the caller, who holds the output, gets no more
        // of it. Where the run cannot end here (a lock is held, the run's
        // last output, the time-up message itself) it goes on without it; a
        // hang-up ends it at the top of the loop, the time's end here.
        if (atEnd || expiring_ || HangupDeferral::Active()) {
          lineDead_ = true;
          return true;
        }
        if (!HangupRequested()) CheckTimeLimit();
      }
      continue;
    }
    if (++failures >= 100) {
      lineDead_ = true;
      direct_.PrintLine(kWriteError);
      WriteConsole(std::exchange(localOut_, {}));
      AppendDiagnostic(kWriteError);
      // While files are being written the run goes on without the line and
      // ends once they are done.
      return HangupDeferral::Active();
    }
  }
  return true;
}

void Door::WriteConsole(std::string_view text) {
  if (!text.empty()) terminal_.Write(text);
}

void Door::TickPause(int ticks) {
  if (ticks <= 0) return;
  // What was printed before the pause is on both screens while it lasts.
  Flush();
  PauseUntil((clock_.Now() / kTick + ticks) * kTick);
}

void Door::TickPauseAround(int ticks, const std::function<void()>& work) {
  Flush();
  const MonoNanos boundary = (clock_.Now() / kTick + std::max(ticks, 0)) * kTick;
  work();
  if (ticks > 0) PauseUntil(boundary);
}

void Door::PauseUntil(MonoNanos boundary) {
  // One blocking wait on the caller's line and the signal pipe (the clock's
  // waits include it): a hang-up or a signal ends the run at once. Keys that
  // arrive are read in and stay for the next prompt. While a hang-up is held
  // back (a lock is held, a file is written) the line is not watched.
  // A line that keeps waking the wait (input it cannot take yet) is looked
  // at once a tick.
  MonoNanos lastNews = -1;
  bool blind = false;
  for (;;) {
    const MonoNanos now = clock_.Now();
    if (now >= boundary) return;
    MonoNanos until = boundary;
    int lineFd = -1;
    if (!HangupDeferral::Active() && !blind) {
      const Line::Watch watch = line_->Watching();
      lineFd = watch.fd;
      // A line whose carrier drop wakes no wait is looked at as often as it
      // asks.
      if (watch.lookEvery > 0) until = std::min(until, now + watch.lookEvery);
    }
    if (blind) until = std::min(until, (now / kTick + 1) * kTick);
    const bool lineNews = clock_.WaitReadable(std::span<const int>(&lineFd, 1), until);
    if (lineNews || HangupRequested() || until < boundary) EndIfCallerGone();
    const MonoNanos tick = clock_.Now() / kTick;
    blind = lineNews && lineFd >= 0 && lastNews == tick;
    if (lineNews && lineFd >= 0) lastNews = tick;
  }
}

}  // namespace yulden
