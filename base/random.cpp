#include "base/random.h"

namespace yulden {

int Random::Draw(int n) {
  if (n <= 1) return 1;
  double r = std::generate_canonical<double, 32>(engine_);
  int draw = static_cast<int>(r * n) + 1;
  return draw > n ? n : draw;  // generate_canonical may round up to 1.0
}

}  // namespace yulden
