// Pattern tables of the evaluation: codes per square of the rotated board (0 no condition, 1 a
// goose, 2 the fox, 3 not the fox, 4 no goose, 5 a goose on at least one code-5 square).
#pragma once

#include "engine/conventions.hpp"

namespace talvorn {

struct FoxTrapPattern {
  i16 codes[kSquares];
  bool mirror;
  i16 score;
};

struct FormationPattern {
  i16 codes[kSquares];
  i16 score;
};

inline constexpr int kFoxTrapPatternCount = 24;
inline constexpr int kFormationPatternCount = 17;
inline constexpr int kShapePatternCount = 7;

extern const FoxTrapPattern kFoxTrapPatterns[kFoxTrapPatternCount];
extern const FormationPattern kFormationPatterns[kFormationPatternCount];
extern const i16 kShapePatterns[kShapePatternCount][kSquares];

}  // namespace talvorn
