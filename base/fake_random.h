#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/random.h"

namespace yulden {

// Hands out the draws a test scripts, in order, then those of a seeded
// generator. Remembers the range of every draw it was asked for.
class ScriptedRandom : public Random {
 public:
  explicit ScriptedRandom(std::vector<int> draws, std::uint32_t seed = 1)
      : Random(seed), draws_(std::move(draws)) {}

  int Draw(int n) override {
    asked.push_back(n);
    if (next_ >= draws_.size()) return Random::Draw(n);
    int draw = draws_[next_++];
    if (draw < 1 || draw > (n < 1 ? 1 : n))
      throw std::logic_error("scripted draw " + std::to_string(draw) + " is not in 1.." +
                             std::to_string(n));
    return draw;
  }
  // Scripted draws not handed out yet.
  std::size_t left() const { return draws_.size() - next_; }

  std::vector<int> asked;

 private:
  std::vector<int> draws_;
  std::size_t next_ = 0;
};

}  // namespace yulden
