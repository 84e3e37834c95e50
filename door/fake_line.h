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
    int sendAttempts = 0;
    // Bytes that arrive while the carrier is looked at for the n-th time
    // from now, as a real line takes in input then.
    std::string arriveAtCarrierCheck;
    int carrierChecksUntilArrival = 0;
    LineSettings settings;
  };
  explicit FakeLine(Shared& shared) : s_(shared) {}

  void SerialOpen(LineSettings& settings) override { s_.opened = true; s_.settings = settings; }
  void SerialSetCarrierMode(int mode) override { s_.carrierMode = mode; }
  void SerialClose() override { s_.closed = true; }
  bool SerialCarrierLost() override {
    if (!s_.arriveAtCarrierCheck.empty() && --s_.carrierChecksUntilArrival <= 0) {
      for (char c : s_.arriveAtCarrierCheck) s_.incoming.push_back(static_cast<std::uint8_t>(c));
      s_.arriveAtCarrierCheck.clear();
    }
    return s_.carrierLost;
  }
  bool SerialDataWaiting() override {
    if (s_.incoming.empty() && s_.dropCarrierWhenDrained) s_.carrierLost = true;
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
