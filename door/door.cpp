#include "door/door.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "door/program_end.h"
#include "door/signals.h"

namespace yulden {

namespace {
constexpr std::array<std::int32_t, 9> kLineSpeeds = {300,   1200,  2400,  4800,  9600,
                                                     19200, 38400, 57600, 115200};
}

Door::Door(LocalTerminal& terminal, Clock& clock, LineFactory lines)
    : terminal_(terminal),
      clock_(clock),
      lineFactory_(std::move(lines)),
      line_(MakeNullLine()),
      direct_(terminal) {}

Door::~Door() {
  try {
    Shutdown();
  } catch (...) {
  }
}

void Door::OpenDoor() {
  if (state_.line.lineSpeed == 0) {
    state_.localMode = true;
    return;
  }
  if (std::find(kLineSpeeds.begin(), kLineSpeeds.end(), state_.line.lineSpeed) ==
      kLineSpeeds.end()) {
    direct_.NewLine();
    direct_.PrintLine("Error Initializing Port!");
    state_.errorText = "Invalid Baudrate Error!  ";
    WriteDiagnostic();
  }
  line_ = lineFactory_(state_.line);
  try {
    line_->SerialOpen(state_.line);
  } catch (const PortOpenFailure& failure) {
    // Nobody can be reached on a port that did not open: the failure is
    // logged and the run ends as if the carrier had dropped.
    AppendDiagnostic(failure.what());
    CarrierDropped();
  }
  state_.portOpen = true;
  state_.localMode = false;
  line_->SerialSetCarrierMode(1);
}

void Door::Shutdown() {
  if (state_.portOpen) {
    state_.portOpen = false;
    line_->SerialClose();
  }
}

void Door::CloseDoor() {
  Shutdown();
  throw ProgramEnd{};
}

bool Door::CheckCarrier() {
  if (HangupDeferral::Active()) return true;
  if (HangupRequested()) CarrierDropped();
  if (state_.localMode || !state_.portOpen) return true;
  if (line_->SerialCarrierLost()) CarrierDropped();
  return true;
}

void Door::CarrierDropped() {
  direct_.SetColor(12, 0);
  direct_.NewLine();
  direct_.PrintLine(CenterText("(**CARRIER DROPPED**)"));
  direct_.SetColor(7, 0);
  CloseDoor();
}

void Door::AppendDiagnostic(std::string_view errorText) {
  LocalDateTime now = clock_.LocalNow();
  std::string line(errorText);
  line += " Date >" + DateText(now) + " " + TimeText(now) + "\r\n";
  int fd = ::open("DEBUG.MUL", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;  // nowhere left to tell
  std::string_view rest = line;
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void Door::WriteDiagnostic() {
  AppendDiagnostic(state_.errorText);
  CloseDoor();
}

}  // namespace yulden
