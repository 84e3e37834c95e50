#pragma once

#include <string>
#include <string_view>

namespace yulden {

// Takes the caller's keys out of a telnet byte stream: commands, option
// negotiation and subnegotiation are dropped, IAC IAC is one 255, and CR NUL
// or CR LF is one CR. Keeps its place between reads, so a sequence split
// across two reads is handled as if it had come in one. A subnegotiation
// whose body runs past kMaxSubnegotiation bytes without IAC SE is given up:
// what follows is keys again.
class TelnetInput {
 public:
  static constexpr std::size_t kMaxSubnegotiation = 512;

  void Filter(std::string_view raw, std::string& keys);

 private:
  enum class State { Data, AfterCr, Command, Option, Sub, SubCommand };
  State state_ = State::Data;
  std::size_t subBytes_ = 0;
};

// The bytes to send for `data` on a telnet connection: every 255 doubled.
std::string TelnetEscape(std::string_view data);

}  // namespace yulden
