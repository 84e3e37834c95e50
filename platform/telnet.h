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
//
// A door that negotiates itself (AnswerOptions) offers WILL ECHO and WILL SGA
// (TelnetOffer) and answers what the client asks: DO ECHO and DO SGA are
// the offer taken, DONT of either is agreed to with WONT, any other DO is
// refused with WONT, WILL SGA is welcomed with DO SGA and any other WILL
// refused with DONT. A request for what is already so gets no answer, so
// two sides never answer each other in a loop.
class TelnetInput {
 public:
  static constexpr std::size_t kMaxSubnegotiation = 512;

  void Filter(std::string_view raw, std::string& keys);

  // From now on the client's requests are answered (the bytes wait in
  // TakeAnswers), as after TelnetOffer.
  void AnswerOptions();
  // The answers gathered since the last call.
  std::string TakeAnswers() { return std::move(answers_); }

 private:
  enum class State { Data, AfterCr, Command, Option, Sub, SubCommand };
  void Answer(unsigned char command, unsigned char option);

  State state_ = State::Data;
  std::size_t subBytes_ = 0;
  unsigned char command_ = 0;  // WILL, WONT, DO or DONT before the option
  bool answering_ = false;
  // What the door does and lets the client do: the options it has said so
  // for (ECHO and SGA on its side, SGA on the client's), so that each
  // change is answered once.
  bool echo_ = false, sga_ = false, clientSga_ = false;
  std::string answers_;
};

// What a door that negotiates itself sends first: IAC WILL ECHO (the door
// echoes, the client does not) and IAC WILL SGA (no go-aheads: keys go as
// they are typed, not a line at a time).
std::string_view TelnetOffer();

// The bytes to send for `data` on a telnet connection: every 255 doubled.
std::string TelnetEscape(std::string_view data);

}  // namespace yulden
