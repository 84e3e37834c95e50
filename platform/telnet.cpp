/*
 * Runs a telnet stream byte by byte through a state machine that passes on keys and swallows
 * commands. A finished option request goes from Filter to Answer, which queues a reply only after
 * AnswerOptions was called. The state lives in the object, so a sequence may be split between
 * calls. TelnetEscape does the doubling of 255 for the way out.
 */
#include "platform/telnet.h"

namespace yulden {
namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;  // WILL, WONT, DO, DONT: 251 to 254
constexpr unsigned char kWont = 252;
constexpr unsigned char kDo = 253;
constexpr unsigned char kDont = 254;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSga = 3;

}  // namespace

std::string_view TelnetOffer() { return "\xff\xfb\x01\xff\xfb\x03"; }

void TelnetInput::AnswerOptions() {
  answering_ = true;
  // Counted as on already, so the client's DO ECHO and DO SGA get no reply.
  echo_ = sga_ = true;  // as offered
}

void TelnetInput::Answer(unsigned char command, unsigned char option) {
  if (!answering_) return;
  auto say = [this](unsigned char verb, unsigned char what) {
    answers_.push_back(static_cast<char>(kIac));
    answers_.push_back(static_cast<char>(verb));
    answers_.push_back(static_cast<char>(what));
  };
  const bool ours = option == kEcho || option == kSga;
  // For other options this points at sga_ as well, so it may be read only once `ours` is known to
  // be true.
  bool* on = option == kEcho ? &echo_ : &sga_;
  switch (command) {
    case kDo:
      // DO 24, for example, is answered with 255 252 24.
      if (!ours) {
        say(kWont, option);
      } else if (!*on) {
        *on = true;
        say(kWill, option);
      }
      break;
    case kDont:
      if (ours && *on) {
        *on = false;
        say(kWont, option);
      }
      break;
    case kWill:
      if (option != kSga) {
        say(kDont, option);
      } else if (!clientSga_) {
        clientSga_ = true;
        say(kDo, option);
      }
      break;
    case kWont:
      if (option == kSga && clientSga_) {
        clientSga_ = false;
        say(kDont, option);
      }
      break;
  }
}

void TelnetInput::Filter(std::string_view raw, std::string& keys) {
  for (char ch : raw) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::AfterCr:
        // The CR has already been passed on. Only a NUL or LF right after it is dropped; another
        // byte is handled as data, so CR CR gives two keys.
        state_ = State::Data;
        if (b == 0 || b == '\n') break;
        [[fallthrough]];
      case State::Data:
        if (b == kIac) {
          state_ = State::Command;
        } else {
          keys.push_back(ch);
          if (b == '\r') state_ = State::AfterCr;
        }
        break;
      case State::Command:
        if (b == kIac) {
          keys.push_back(ch);
          state_ = State::Data;
        } else if (b >= kWill) {
          state_ = State::Option;
          command_ = b;
        } else if (b == kSb) {
          state_ = State::Sub;
          subBytes_ = 0;
        } else {
          state_ = State::Data;  // a two-byte command: NOP, AYT, GA, ...
        }
        break;
      case State::Option:
        state_ = State::Data;
        Answer(command_, b);
        break;
      case State::Sub:
        if (b == kIac) state_ = State::SubCommand;
        // Checked after the IAC test so that the limit wins: the 512th byte after SB is still
        // dropped, and the next one is data, even if that 512th was an IAC.
        if (++subBytes_ >= kMaxSubnegotiation) state_ = State::Data;
        break;
      case State::SubCommand:
        // An IAC followed by anything but SE, such as a doubled 255, leaves the subnegotiation
        // open.
        state_ = b == kSe ? State::Data : State::Sub;
        if (state_ == State::Sub && ++subBytes_ >= kMaxSubnegotiation) state_ = State::Data;
        break;
    }
  }
}

std::string TelnetEscape(std::string_view data) {
  std::string out;
  out.reserve(data.size() + 8);
  for (char ch : data) {
    out.push_back(ch);
    if (static_cast<unsigned char>(ch) == kIac) out.push_back(ch);
  }
  return out;
}

}  // namespace yulden
