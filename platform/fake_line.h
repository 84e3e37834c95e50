#pragma once

#include <deque>
#include <optional>
#include <string>

#include "platform/fake_clock.h"
#include "platform/line.h"

namespace yulden {

// A line held in memory: what the program sent, keys for it to read, and a
// carrier a test can drop.
class FakeLine : public Line {
 public:
  struct Shared {
    std::string sent;
    std::deque<std::uint8_t> incoming;
    bool carrierLost = false;
    bool opened = false;
    bool closed = false;
    int refuseSends = 0;  // this many send attempts hand over nothing
    int holdSends = 0;    // this many find the output held by the caller's XOFF
    // When set, an attempt that hands nothing over takes a tenth of a second
    // on it, as a real line's bounded attempt does.
    FakeClock* clock = nullptr;
    std::string openFailure;  // Open throws PortOpenFailure with it
    // With `clock`: the carrier is gone from this moment on, without
    // anything that would wake a wait; waits look every `carrierWatch`.
    MonoNanos carrierDropsAt = -1;
    MonoNanos carrierWatch = 0;
    // The carrier is found gone while the line reads, as a socket's end of
    // input is found by the read that asked for data.
    bool dropCarrierWhenDrained = false;
    // The same, but only at the n-th read that finds the line empty (the
    // peer's end arrives just after an earlier look found nothing).
    int dropCarrierAtEmptyRead = 0;
    int emptyReads = 0;
    int sendAttempts = 0;
    LineSettings settings;
    // Bytes that arrive just after the program found the line empty: the
    // next carrier check takes them in, as a real line's check reads what
    // has come.
    std::deque<std::uint8_t> arriveAfterEmpty;
    bool foundEmpty = false;
  };
  explicit FakeLine(Shared& shared) : s_(shared) {}

  void Open(const LineSettings& settings) override {
    if (!s_.openFailure.empty()) throw PortOpenFailure(s_.openFailure);
    s_.opened = true;
    s_.settings = settings;
  }
  void Close() override { s_.closed = true; }
  bool CarrierLost() override {
    if (s_.foundEmpty && !s_.arriveAfterEmpty.empty()) {
      s_.incoming.insert(s_.incoming.end(), s_.arriveAfterEmpty.begin(), s_.arriveAfterEmpty.end());
      s_.arriveAfterEmpty.clear();
    }
    if (s_.clock != nullptr && s_.carrierDropsAt >= 0 && s_.clock->Now() >= s_.carrierDropsAt)
      s_.carrierLost = true;
    return s_.carrierLost;
  }
  std::optional<std::uint8_t> ReadByte() override {
    if (s_.incoming.empty() && s_.dropCarrierWhenDrained) s_.carrierLost = true;
    if (s_.incoming.empty() && ++s_.emptyReads == s_.dropCarrierAtEmptyRead) s_.carrierLost = true;
    s_.foundEmpty = s_.incoming.empty();
    if (s_.incoming.empty()) return std::nullopt;
    std::uint8_t b = s_.incoming.front();
    s_.incoming.pop_front();
    return b;
  }
  Sent Send(std::string_view bytes) override {
    ++s_.sendAttempts;
    if (s_.carrierLost) return Nothing(false);
    if (s_.holdSends > 0) {
      --s_.holdSends;
      return Nothing(true);
    }
    if (s_.refuseSends > 0) {
      --s_.refuseSends;
      return Nothing(false);
    }
    s_.sent.append(bytes);
    return {bytes.size()};
  }
  Watch Watching() const override { return {-1, s_.carrierWatch}; }
  void Type(std::string_view keys) {
    for (char c : keys) s_.incoming.push_back(static_cast<std::uint8_t>(c));
  }

 private:
  Sent Nothing(bool held) {
    if (s_.clock != nullptr) s_.clock->Advance(kSecond / 10);
    return {0, held};
  }
  Shared& s_;
};

// A factory for a Door that hands out FakeLines over `shared`.
LineFactory FakeLineFactory(FakeLine::Shared& shared);

}  // namespace yulden
