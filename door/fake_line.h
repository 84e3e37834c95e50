#pragma once

#include <deque>
#include <string>

#include "door/line.h"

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
    int carrierMode = -1;
    int refuseSends = 0;  // this many send attempts hand over nothing
    // The carrier is found gone while the line reads, as a socket's end of
    // input is found by the read that asked for data.
    bool dropCarrierWhenDrained = false;
    // Or only at this read that finds nothing (1: the first), as a hang-up
    // that comes between two reads; 0: never.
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

  void SerialOpen(LineSettings& settings) override { s_.opened = true; s_.settings = settings; }
  void SerialSetCarrierMode(int mode) override { s_.carrierMode = mode; }
  void SerialClose() override { s_.closed = true; }
  bool SerialCarrierLost() override {
    if (s_.foundEmpty && !s_.arriveAfterEmpty.empty()) {
      s_.incoming.insert(s_.incoming.end(), s_.arriveAfterEmpty.begin(), s_.arriveAfterEmpty.end());
      s_.arriveAfterEmpty.clear();
    }
    return s_.carrierLost;
  }
  bool SerialDataWaiting() override {
    if (s_.incoming.empty() && s_.dropCarrierWhenDrained) s_.carrierLost = true;
    if (s_.incoming.empty() && ++s_.emptyReads == s_.dropCarrierAtEmptyRead) s_.carrierLost = true;
    s_.foundEmpty = s_.incoming.empty();
    return !s_.incoming.empty();
  }
  std::uint8_t SerialReadByte() override {
    std::uint8_t b = s_.incoming.front();
    s_.incoming.pop_front();
    return b;
  }
  std::size_t SerialSend(std::string_view bytes) override {
    ++s_.sendAttempts;
    if (s_.carrierLost) return 0;
    if (s_.refuseSends > 0) { --s_.refuseSends; return 0; }
    s_.sent.append(bytes);
    return bytes.size();
  }
  void Type(std::string_view keys) { for (char c : keys) s_.incoming.push_back(static_cast<std::uint8_t>(c)); }

 private:
  Shared& s_;
};

// A factory for a Door that hands out FakeLines over `shared`.
LineFactory FakeLineFactory(FakeLine::Shared& shared);

}  // namespace yulden
