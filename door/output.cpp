#include <algorithm>
#include <string>

#include "door/door.h"
#include "door/signals.h"

namespace yulden {

void Door::PrintText(std::string_view text) {
  CheckCarrier();
  auto emit = [this](std::string_view part) {
    if (part.empty()) return;
    WriteConsole(part);
    if (!state_.localMode) SendRemote(part);
  };
  for (;;) {
    std::size_t code = text.find('\x03');
    if (code == std::string_view::npos) break;
    emit(text.substr(0, code));
    if (code + 1 >= text.size()) return;  // a lone 3 at the end changes nothing
    if (state_.ansiEnabled) {
      auto [fg, bg] = DoorColorPair(text[code + 1]);
      PrintText(ColorSequence(fg, bg));
    }
    text.remove_prefix(code + 2);
  }
  emit(text);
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
  if (!state_.ansiEnabled) return "";
  return AnsiColorSequence(fg, bg);
}

void Door::MoveCursor(int row, int col) {
  std::string sequence = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  if (!state_.localMode) SendRemote(sequence);
  WriteConsole(sequence);
}

void Door::ClearScreen() {
  CheckCarrier();
  PrintText(state_.ansiEnabled ? "\x1b[2J" : "\f");
}

void Door::SendRemote(std::string_view text) {
  // The line takes what it can in bounded attempts; 100 attempts in a row
  // that hand over nothing (about ten seconds on a real line) is a line that
  // accepts nothing.
  int failures = 0;
  while (!text.empty()) {
    CheckCarrier();
    std::size_t sent = line_->SerialSend(text);
    if (sent > 0) {
      text.remove_prefix(sent);
      failures = 0;
      continue;
    }
    if (++failures >= 100) {
      state_.errorText = "Error Writing Character to Com Port.  ";
      direct_.PrintLine(state_.errorText);
      WriteDiagnostic();
    }
  }
}

void Door::WriteConsole(std::string_view text) {
  if (!text.empty()) terminal_.Write(text);
}

void Door::TickPause(int ticks) {
  if (ticks <= 0) return;
  MonoNanos boundary = (clock_.Now() / kTick + ticks) * kTick;
  clock_.SleepUntil(boundary);
}

void Door::LockPause(int ticks) {
  if (ticks <= 0) return;
  const MonoNanos boundary = (clock_.Now() / kTick + ticks) * kTick;
  if (HangupDeferral::Active()) {
    // A hang-up is not taken while a lock is held: a plain pause.
    clock_.SleepUntil(boundary);
    return;
  }
  for (;;) {
    CheckCarrier();
    if (clock_.Now() >= boundary) return;
    // The clock's waits include the signal pipe.
    const int lineFd = state_.portOpen ? line_->WaitFd() : -1;
    if (!clock_.WaitReadable(std::span<const int>(&lineFd, 1), boundary)) continue;
    // The line has news: a hang-up, or keys. A line that keeps waking the
    // wait (input it cannot take yet) is looked at once a tick.
    CheckCarrier();
    clock_.WaitReadable({}, std::min(boundary, (clock_.Now() / kTick + 1) * kTick));
  }
}

}  // namespace yulden
