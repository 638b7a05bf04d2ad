// The evaluation driver's two score tables.
#pragma once

#include "core/conventions.hpp"

namespace talvorn {

// Points by the number of geese captured; five or more, or a negative number, give 800.
inline constexpr int kCapturePoints[5] = {0, 40, 90, 150, 220};
inline constexpr int CaptureTablePoints(int captured) {
  return captured >= 0 && captured < 5 ? kCapturePoints[captured] : 800;
}

// Points by the fox's square, on the fox side: the centre is worth most, the arms' middle
// squares least.
// clang-format off
inline constexpr signed char kFoxPlacePoints[kSquareCount] = {
    -3, -5, -3,  -5, 0, -5,  -3, -5, 3, 3, 3, -5, -3,  -5, 0, 3, 5, 3, 0, -5,
    -3, -5, 3, 3, 3, -5, -3,  -5, 0, -5,  -3, -5, -3};
// clang-format on

inline constexpr int FoxPlacePoints(int square) {
  return square >= 0 && square < kSquareCount ? kFoxPlacePoints[square] : -3;
}

}  // namespace talvorn
