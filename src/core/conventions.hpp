// Shared conventions of the engine: the board's codes (from the public board header), the score
// scale, decided scores, the deepest ply and the internal error numbers.
#pragma once

#include <cstdint>

#include "talvorn/board.hpp"
#include "talvorn/passes.hpp"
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

// Score scale, from the side the engine plays.
inline constexpr float kNoMoveScore = -static_cast<float>(kNoMoveLeft);  // a maximizing ply's start
inline constexpr float kMinimizeStart = static_cast<float>(kNoMoveLeft);
inline constexpr float kOpenLow = -20000.0f;
inline constexpr float kOpenHigh = 20000.0f;
inline constexpr i16 kEmptyRow = kNoCapture;  // every cell of a root row not yet recorded
inline constexpr i16 kQualifyingScoreAbove = -11999;

// A decided game scores kDecided less the ply it is decided at, so a nearer win counts for more.
inline constexpr float decidedScore(int ply) {
  return static_cast<float>(kDecided - ply);
}

// Internal error numbers, recorded per activation; nothing reads them to decide anything.
namespace internal_error {
inline constexpr int kJumpsFoxMissingBase = 107;  // a capture sequence at ply p: 107 - p
inline constexpr int kPlyFoxMissingBase = 115;    // a ply at ply p: 115 - p
inline constexpr int kCarriedCaptureGone = 114;
inline constexpr int kCarriedStepBlocked = 115;
inline constexpr int kNoQualifyingMove = 116;
inline constexpr int kBadArm = 117;
}  // namespace internal_error

}  // namespace talvorn
