#pragma once

#include <cstdint>
#include <random>

namespace yulden {

// One uniform generator for the whole run, seeded once.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  virtual ~Random() = default;
  // A whole number from 1 to n, each equally likely: floor(r * n) + 1.
  virtual int Draw(int n);

 private:
  std::mt19937 engine_;
};

}  // namespace yulden
