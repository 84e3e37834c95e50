#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "door/door.h"
#include "platform/signals.h"

namespace yulden {

std::string Door::ReadKey() {
  // The carrier first, whichever keyboard has a key: a caller who is gone
  // ends the run before any key counts.
  EndIfCallerGone();
  std::string key = terminal_.ReadKey();
  if (!key.empty()) return key;
  return ReadRemoteKey();
}

std::string Door::ReadRemoteKey() {
  std::optional<std::uint8_t> key = std::exchange(lineKey_, std::nullopt);
  if (!key) key = line_->ReadByte();
  if (key) return std::string(1, static_cast<char>(*key));
  return "";
}

void Door::WaitForInput(MonoNanos deadline, bool forKey) {
  // What was printed goes out now, and the carrier is taken: the read just
  // before may have found it gone, and a line that is gone has nothing to
  // wait on.
  Flush();
  EndIfCallerGone();
  // The carrier checks read what has arrived meanwhile; a key they took in
  // waits in the line already, and its descriptor may have nothing more. So
  // the last look before the wait is this read, which takes such a key out
  // (the next ReadKey gets it); a carrier check after it could take in a
  // key unseen again.
  if (!lineKey_) lineKey_ = line_->ReadByte();
  if (lineKey_) return;
  std::array<int, 2> fds = {terminal_.WaitFd(), line_->Watching().fd};
  // That read may be the one that found the caller gone (a socket's end of
  // input is found by the read that asks for data): the line has no
  // descriptor left to wait on, and the check ends the run without reading.
  if (LineOpen() && fds[1] < 0) EndIfCallerGone();
  if (forKey && fds[0] < 0 && !LineOpen()) {
    // The local keyboard has reached its end and there is no line: no key
    // can ever come, so the visit ends as if the caller had left.
    ShowCarrierDropped();
    CloseDoor();
  }
  // How often to look is taken after that check, which may have given up
  // input held back as the start of a cursor report.
  const MonoNanos watch = line_->Watching().lookEvery;
  if (watch > 0) deadline = std::min(deadline, clock_.Now() + watch);
  clock_.WaitReadable(fds, deadline);
  EndIfCallerGone();
}

std::string Door::PromptKey(std::string_view echo, std::string_view prompt,
                            std::string_view allowed) {
  if (allowed.empty()) allowed = DefaultKeySet;
  PrintText(std::string(prompt) + " ");
  std::string key;
  for (;;) {
    key = ReadKey();
    CheckTimeLimit();
    if (key.size() == 1 && allowed.find(key[0]) != std::string_view::npos) break;
    if (key.empty()) WaitForInput(WithinTimeLimit(kForever), true);
  }
  PrintText(echo.empty() ? std::string_view(key) : echo);
  NewLine();
  return key;
}

std::string Door::WaitForAnyKey() {
  for (;;) {
    std::string key = ReadKey();
    CheckTimeLimit();
    if (!key.empty()) return key;
    WaitForInput(WithinTimeLimit(kForever), true);
  }
}

std::string Door::WaitKey(int ticks) {
  const MonoNanos boundary = (clock_.Now() / kTick + std::max(ticks, 0)) * kTick;
  for (;;) {
    std::string key = ReadKey();
    CheckTimeLimit();
    if (!key.empty() || clock_.Now() >= boundary) return key;
    WaitForInput(WithinTimeLimit(boundary), true);
  }
}

bool Door::TimeIsUp() { return timeLimitEnd_ && *timeLimitEnd_ <= clock_.Now(); }

MonoNanos Door::WithinTimeLimit(MonoNanos deadline) const {
  return timeLimitEnd_ ? std::min(deadline, *timeLimitEnd_) : deadline;
}

void Door::SetTimeLimit(std::int32_t seconds) {
  timeLimitEnd_ = clock_.Now() + static_cast<MonoNanos>(seconds) * kSecond;
}

void Door::CheckTimeLimit() {
  if (expiring_ || !TimeIsUp()) return;
  expiring_ = true;
  NewLines(2);
  PrintText(
      "\x03"
      "6Time Has EXPIRED\x03"
      "0");
  NewLines(2);
  PauseSeconds(2);
  direct_.SetColor(7, 0);
  direct_.WriteAt(25, 1, std::string(80, ' '));
  CloseDoor();
}

void Door::PauseSeconds(int seconds) {
  MonoNanos end = clock_.Now() + static_cast<MonoNanos>(seconds) * kSecond;
  for (;;) {
    ReadKey();
    if (clock_.Now() >= end) return;
    WaitForInput(end, false);
  }
}

std::string Door::WaitLocalKey() {
  WriteConsole(std::exchange(localOut_, {}));
  for (;;) {
    // The installer has no caller to lose: a hang-up or SIGTERM just ends it.
    if (HangupRequested()) CloseDoor();
    std::string key = terminal_.ReadKey();
    if (!key.empty()) return key;
    const std::array<int, 1> fds{terminal_.WaitFd()};
    if (fds[0] < 0) return "";
    clock_.WaitReadable(fds, kForever);
  }
}

bool Door::ReadLocalLine(std::string& line) {
  WriteConsole(std::exchange(localOut_, {}));
  return terminal_.ReadLine(line);
}

}  // namespace yulden
