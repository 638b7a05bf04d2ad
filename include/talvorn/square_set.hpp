// Sets of squares as 64-bit masks, bit k square k: the one vocabulary of sets that the engine and
// the perfect-play tables share.
#pragma once

#include <cstdint>

#include "talvorn/board.hpp"

namespace talvorn {

using SquareSet = std::uint64_t;

inline constexpr SquareSet bit(int square) {
  return SquareSet{1} << square;
}

inline constexpr bool has(SquareSet set, int square) {
  return ((set >> square) & 1u) != 0;
}

inline constexpr SquareSet kAllSquares = (SquareSet{1} << kSquareCount) - 1;

// Without a hardware population count in the baseline instruction set, a few shifts beat the
// library call the compiler would otherwise make.
inline constexpr int countSquares(SquareSet set) {
  set = set - ((set >> 1) & 0x5555555555555555u);
  set = (set & 0x3333333333333333u) + ((set >> 2) & 0x3333333333333333u);
  set = (set + (set >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((set * 0x0101010101010101u) >> 56);
}

inline constexpr int lowestSquare(SquareSet set) {
  return __builtin_ctzll(set);
}

}  // namespace talvorn
