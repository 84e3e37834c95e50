#include "platform/telnet.h"

namespace yulden {
namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;  // WILL, WONT, DO, DONT: 251 to 254

}  // namespace

void TelnetInput::Filter(std::string_view raw, std::string& keys) {
  for (char ch : raw) {
    const auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::AfterCr:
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
        } else if (b == kSb) {
          state_ = State::Sub;
          subBytes_ = 0;
        } else {
          state_ = State::Data;  // a two-byte command: NOP, AYT, GA, ...
        }
        break;
      case State::Option:
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) state_ = State::SubCommand;
        if (++subBytes_ >= kMaxSubnegotiation) state_ = State::Data;
        break;
      case State::SubCommand:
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
