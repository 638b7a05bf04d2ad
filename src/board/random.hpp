// The engine's one source of randomness: a 32-bit linear congruential generator.
#pragma once

#include <cstdint>

namespace talvorn {

inline double randomFraction(std::uint32_t& state) {
  state = state * 134775813u + 1u;
  return static_cast<double>(state >> 1) / 2147483648.0;
}

// floor(n * fraction) in double: never rounded to single precision on the way.
inline int randomIndex(std::uint32_t& state, int n) {
  return static_cast<int>(static_cast<double>(n) * randomFraction(state));
}

}  // namespace talvorn
