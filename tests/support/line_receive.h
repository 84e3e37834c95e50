#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/line.h"

namespace yulden {

// Reads from a real line under test until `want` bytes came or its carrier
// is lost, waiting on its descriptor in between (on the real clock: the
// kernel hands input over in the background). The limit on the waits, about
// twenty seconds in all, is a guard against a hang, never a measure.
inline std::string Receive(Line& line, std::size_t want) {
  std::string got;
  for (int waits = 0; got.size() < want && waits < 400;) {
    if (const std::optional<std::uint8_t> key = line.ReadByte()) {
      got.push_back(static_cast<char>(*key));
      continue;
    }
    if (line.CarrierLost()) break;
    pollfd p{line.Watching().fd, POLLIN, 0};
    poll(&p, 1, 50);
    ++waits;
  }
  return got;
}

}  // namespace yulden
