// Every weight, threshold and limit of the static evaluation, named once. The evaluation, its
// explanation and the oracle the tests measure it against all read them here.
#pragma once

#include "core/conventions.hpp"
#include "talvorn/square_set.hpp"

namespace talvorn::weights {

// Points by the number of geese captured; five or more, or a negative number, give 800.
inline constexpr int kCapturePoints[5] = {0, 40, 90, 150, 220};
inline constexpr int kCapturePointsBeyondTable = 800;
inline constexpr int capturePoints(int captured) {
  return captured >= 0 && captured < 5 ? kCapturePoints[captured] : kCapturePointsBeyondTable;
}

// The same points by the number of geese on the board (0 to 32), for one load where the
// evaluation reads them.
struct CapturePointsByGeese {
  int points[kSquareCount] = {};
};
inline constexpr CapturePointsByGeese buildCapturePointsByGeese() {
  CapturePointsByGeese t;
  for (int geese = 0; geese < kSquareCount; ++geese)
    t.points[geese] = capturePoints(kStartGeese - geese);
  return t;
}
inline constexpr CapturePointsByGeese kCapturePointsByGeese = buildCapturePointsByGeese();

// Points by the fox's square, on the fox side: the centre is worth most, the arms' middle
// squares least.
// clang-format off
inline constexpr signed char kFoxPlacePoints[kSquareCount] = {
    -3, -5, -3,  -5, 0, -5,  -3, -5, 3, 3, 3, -5, -3,  -5, 0, 3, 5, 3, 0, -5,
    -3, -5, 3, 3, 3, -5, -3,  -5, 0, -5,  -3, -5, -3};
// clang-format on

// Each capture open to the fox: for the fox, and against the geese in eval mode 0 and in the
// other modes.
inline constexpr int kFoxOpenCapturePoints = 20;
inline constexpr int kGeeseOpenCapturePoints = 40;
inline constexpr int kGeeseOpenCapturePointsOtherModes = 20;

// The fox's reach is measured against 19 squares, 2.5 points a square (for the fox, fewer squares
// cost; for the geese, fewer squares gain).
inline constexpr int kReachPar = 19;
inline constexpr double kReachPointsPerSquare = 2.5;

// Geese modes other than 0: half a point for each goose next to the lowest-numbered goose, and
// this less the fox's summed distances to every goose.
inline constexpr double kGooseNeighbourPoints = 0.5;
inline constexpr int kDistanceBase = 65;

// A fox trap scoring above this is the whole evaluation.
inline constexpr int kTrapDecidesAbove = 289;
// A formation scoring above this stands in for the shape term and the bottom tip.
inline constexpr int kFormationFitsAbove = 189;

// Eval mode 0: points when the three squares at the tip of the bottom arm are all empty.
inline constexpr int kBottomTipPoints = 170;
inline constexpr SquareSet kBottomTip = bit(30) | bit(31) | bit(32);

// The shape term: points taken for each goose on the last row, and for the fox standing on one of
// the squares it is kept off.
inline constexpr int kLastRowPointsPerGoose = 4;
inline constexpr int kFoxKeptOffPoints = 10;

// Every term before the distance sum is a multiple of half a point, so the evaluation sums in
// halves: these are the weights above in halves, exact.
inline constexpr int kReachHalfPoints = static_cast<int>(2 * kReachPointsPerSquare);
inline constexpr int kGooseNeighbourHalfPoints = static_cast<int>(2 * kGooseNeighbourPoints);
static_assert(kReachHalfPoints == 2 * kReachPointsPerSquare);
static_assert(kGooseNeighbourHalfPoints == 2 * kGooseNeighbourPoints);

}  // namespace talvorn::weights
