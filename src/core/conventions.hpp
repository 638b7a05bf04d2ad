// Shared conventions of the engine: the board's codes (from the public board header), the score
// scale, decided scores, truth values and the internal error numbers.
#pragma once

#include <cstdint>

#include "talvorn/board.hpp"
#include "talvorn/types.hpp"

namespace talvorn {

using i16 = std::int16_t;

inline constexpr i16 kEmpty = -5;  // what the search writes on a square it empties

inline constexpr bool isGoose(i16 v) {
  return v >= 0 && v != kFoxCode;
}
inline constexpr bool isEmpty(i16 v) {
  return v < 0;
}
inline constexpr bool isPiece(i16 v) {
  return v >= 0;
}

inline constexpr i16 kTrue = -1;
inline constexpr i16 kFalse = 0;

// Score scale, from the side the engine plays.
inline constexpr float kNoMoveScore = -12000.0f;  // empty root row; maximizing ply start
inline constexpr float kMinimizeStart = 12000.0f;
inline constexpr float kOpenLow = -20000.0f;
inline constexpr float kOpenHigh = 20000.0f;
inline constexpr i16 kEmptyRow = kNoCapture;  // every cell of a root row not yet recorded
inline constexpr i16 kQualifyingScoreAbove = -11999;
inline constexpr int kDecided = 1000;  // decided scores are +-(1000 - ply)

inline constexpr int kMaxPly = 7;

// Internal error numbers, recorded per activation; nothing reads them to decide anything.
namespace internal_error {
inline constexpr int kJumpsFoxMissingBase = 107;  // ContinueFoxJumps at ply p: 107 - p
inline constexpr int kPlyFoxMissingBase = 115;    // SearchPly at ply p: 115 - p
inline constexpr int kCarriedCaptureGone = 114;
inline constexpr int kCarriedStepBlocked = 115;
inline constexpr int kNoQualifyingMove = 116;
inline constexpr int kBadArm = 117;
}  // namespace internal_error

}  // namespace talvorn
