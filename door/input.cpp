#include <algorithm>
#include <array>

#include "door/door.h"

namespace yulden {

std::string Door::ReadKey() {
  std::string key = terminal_.ReadKey();
  if (!key.empty()) return key;
  if (!state_.localMode) return ReadRemoteKey();
  return "";
}

std::string Door::ReadRemoteKey() {
  CheckCarrier();
  if (state_.portOpen && line_->SerialDataWaiting())
    return std::string(1, static_cast<char>(line_->SerialReadByte()));
  return "";
}

void Door::WaitForInput(MonoNanos deadline, bool forKey) {
  // The read just before may have found the carrier gone; a line that is
  // gone has nothing to wait on, so that is taken before the wait.
  CheckCarrier();
  // That look takes in what has arrived on the line: a key that came just
  // now waits in the line's buffer, not on its descriptor, and must not be
  // slept past.
  if (state_.portOpen && line_->SerialDataWaiting()) return;
  std::array<int, 2> fds = {terminal_.WaitFd(), state_.portOpen ? line_->WaitFd() : -1};
  if (forKey && fds[0] < 0 && !state_.portOpen) {
    // The local keyboard has reached its end and there is no line: no key
    // can ever come, so the visit ends as if the caller had left.
    CarrierDropped();
  }
  clock_.WaitReadable(fds, deadline);
  CheckCarrier();
}

std::string Door::PromptKey(std::string_view echo, std::string_view prompt,
                            std::string_view allowed) {
  if (allowed.empty()) allowed = DefaultKeySet;
  PrintText(std::string(prompt) + " ");
  std::string key;
  for (;;) {
    CheckCarrier();
    key = ReadKey();
    CheckTimeLimit();
    if (key.size() == 1 && allowed.find(key[0]) != std::string_view::npos) break;
    if (key.empty()) WaitForInput(state_.timeLimitSet ? state_.timeLimitEnd : kForever, true);
  }
  PrintText(echo.empty() ? std::string_view(key) : echo);
  NewLine();
  return key;
}

std::string Door::WaitForAnyKey() {
  for (;;) {
    std::string key = ReadKey();
    if (!key.empty()) return key;
    WaitForInput(kForever, true);
  }
}

std::string Door::WaitKey(int ticks) {
  const MonoNanos boundary = (clock_.Now() / kTick + std::max(ticks, 0)) * kTick;
  for (;;) {
    std::string key = ReadKey();
    if (!key.empty() || clock_.Now() >= boundary) return key;
    WaitForInput(boundary, true);
  }
}

void Door::SetTimeLimit(std::int32_t seconds) {
  state_.timeLimitSet = true;
  state_.timeLimitEnd = clock_.Now() + static_cast<MonoNanos>(seconds) * kSecond;
}

void Door::CheckTimeLimit() {
  if (!state_.timeLimitSet || state_.timeLimitEnd > clock_.Now()) return;
  NewLines(2);
  PrintText("\x03" "6Time Has EXPIRED\x03" "0");
  NewLines(2);
  PauseSeconds(2);
  direct_.SetColor(7, 0);
  direct_.WriteAt(25, 1, std::string(80, ' '));
  CloseDoor();
}

void Door::PauseSeconds(int seconds) {
  MonoNanos end = clock_.Now() + static_cast<MonoNanos>(seconds) * kSecond;
  for (;;) {
    CheckCarrier();
    ReadKey();
    if (clock_.Now() >= end) return;
    WaitForInput(end, false);
  }
}

}  // namespace yulden
