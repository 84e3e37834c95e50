#include "door/door.h"

#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>

#include "door/program_end.h"
#include "platform/ansi.h"
#include "platform/cp437.h"
#include "platform/diagnostic_log.h"
#include "platform/shared_console.h"
#include "platform/signals.h"
#include "platform/terminal_mode.h"

namespace yulden {

Door::Door(LocalTerminal& terminal, Clock& clock, LineFactory lines)
    : terminal_(terminal),
      clock_(clock),
      direct_([this](std::string_view text) { GatherLocal(text); }),
      lineFactory_(std::move(lines)) {}

Door::~Door() {
  try {
    Shutdown();
  } catch (...) {
  }
}

void Door::ChooseLine(const LineSettings& settings) {
  if (LineOpen()) throw std::logic_error("the caller's line is chosen before the door opens");
  settings_ = settings;
  chosen_.reset();
  if (settings_.IsLocal()) return;
  LeaveSharedConsole(terminal_, settings_);
  chosen_ = lineFactory_(settings_);
}

void Door::OpenDoor() {
  if (!chosen_) return;  // a local caller has no line: the null line stays
  if (!IsLineSpeed(settings_.lineSpeed)) {
    direct_.NewLine();
    direct_.PrintLine("Error Initializing Port!");
    Fail("Invalid Baudrate Error!  ");
  }
  try {
    chosen_->Open(settings_);
  } catch (const PortOpenFailure& failure) {
    // Nobody can be reached on a port that did not open: the failure is
    // logged and the run ends as if the carrier had dropped.
    AppendDiagnostic(failure.what());
    ShowCarrierDropped();
    CloseDoor();
  }
  line_ = chosen_.get();
  lineKey_.reset();
  // A caller without ANSI cannot answer the probe, and would see it.
  if (charset_ == CallerCharset::kAuto) {
    charset_ = ansiEnabled_ && CallerAnswersUtf8() ? CallerCharset::kUtf8 : CallerCharset::kCp437;
  }
}

bool Door::CallerAnswersUtf8() {
  // The peseta sign (158) is three bytes in UTF-8 and one column wide in
  // every terminal, also where East Asian fonts make box lines and blocks
  // two columns wide.
  std::string probe = "\r";
  probe += Cp437ToUtf8("\x9e");
  probe += ansi::kCursorReportRequest;
  line_->ExpectCursorReport();
  if (!SendRemote(probe, false)) CloseDoor();
  const MonoNanos deadline = clock_.Now() + kProbeWait;
  std::optional<int> column;
  for (;;) {
    EndIfCallerGone();
    column = line_->CursorReportColumn();
    const MonoNanos now = clock_.Now();
    if (column || now >= deadline) break;
    // Keys that arrive meanwhile wait in the line for the first prompt.
    MonoNanos until = deadline;
    const Line::Watch watch = line_->Watching();
    if (watch.lookEvery > 0) until = std::min(until, now + watch.lookEvery);
    clock_.WaitReadable(std::span<const int>(&watch.fd, 1), until);
  }
  // Three blanks cover what either kind of terminal showed of the probe.
  if (!SendRemote("\r   \r", false)) CloseDoor();
  return column == 2;
}

void Door::Shutdown() {
  // The last output goes out before the line is given back.
  line_->Ending();
  if (!localOut_.empty() || !remoteOut_.empty()) Deliver(true);
  lineKey_.reset();
  std::exchange(line_, noLine_.get())->Close();
  chosen_.reset();
}

void Door::CloseDoor() {
  Shutdown();
  throw ProgramEnd{};
}

void Door::EndIfCallerGone() {
  if (HangupDeferral::Active()) return;
  if (HangupRequested() || line_->CarrierLost()) {
    ShowCarrierDropped();
    CloseDoor();
  }
}

void Door::ShowCarrierDropped() {
  lineDead_ = true;
  remoteOut_.clear();
  direct_.SetColor(12, 0);
  direct_.NewLine();
  direct_.PrintLine(CenterText("(**CARRIER DROPPED**)"));
  direct_.SetColor(7, 0);
  WriteConsole(std::exchange(localOut_, {}));
}

void Door::AppendDiagnostic(std::string_view errorText) {
  AppendDiagnosticLog(DiagnosticLine(errorText, clock_.LocalNow()));
}

void Door::Fail(std::string_view errorText) {
  AppendDiagnostic(errorText);
  CloseDoor();
}

}  // namespace yulden
