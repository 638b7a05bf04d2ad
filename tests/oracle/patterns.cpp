/*
 * Scores the fox trap, the geese formation and the geese shape by laying tables of one code per
 * square over a turned board. RotateBoard must run first, because the scorers read the board from
 * the scratch; each then copies a pattern into PatternCodes for matching or counting. Trap and
 * formation take the first pattern that fits, so table order decides, while the shape adds up all
 * its patterns.
 */
#include <cstring>

#include "eval/pattern_tables.hpp"
#include "eval/weights.hpp"
#include "reference.hpp"

namespace talvorn::oracle {

namespace {

bool MeetsCode(i16 code, i16 v) {
  switch (code) {
    case 1:
      return isGoose(v);
    case 2:
      return v == kFoxCode;
    case 3:
      return v != kFoxCode;
    case 4:
      return !isGoose(v);
    default:
      return true;
  }
}

// Codes 1 to 4 must hold on each square that carries them. Code 5 is a condition on a group: at
// least one of its squares must hold a goose, which is known only after the whole board is read.
i16 MatchPass(const i16* rotated, const i16* codes) {
  i16 result = kTrue;
  bool seen5 = false;
  bool goose5 = false;
  for (int i = 0; i < kSquareCount; ++i) {
    const i16 v = rotated[i];
    const i16 code = codes[i];
    if (code == 5) {
      seen5 = true;
      if (isGoose(v)) goose5 = true;
    } else if (code >= 1 && code <= 4 && !MeetsCode(code, v)) {
      result = kFalse;
      break;
    }
  }
  if (seen5 && !goose5) result = kFalse;
  return result;
}

}  // namespace

i16 ArmOfSquare(i16 square) {
  return square >= 0 && square < kSquareCount ? kArm[square] : 0;
}

int RotateBoard(const Position& position, EvalScratch& scratch, i16 arm) {
  // Any other arm leaves RotatedBoard with its earlier contents.
  if (arm != 1 && arm != 4 && arm != 3 && arm != 2) return internal_error::kBadArm;
  for (int k = 0; k < kSquareCount; ++k) {
    scratch.RotatedBoard[k] = position.Board[kRotationSource[arm][k]];
  }
  return 0;
}

// The codes are mirrored instead of the board, so one rotated board serves both passes and either
// fit counts.
i16 MatchPattern(EvalScratch& scratch, i16 mirror) {
  const i16 r1 = MatchPass(scratch.RotatedBoard, scratch.PatternCodes);
  if (mirror == 0) return r1;
  for (int k = 0; k < kSquareCount; ++k)
    scratch.MirroredPattern[kMirror[k]] = scratch.PatternCodes[k];
  const i16 r2 = MatchPass(scratch.RotatedBoard, scratch.MirroredPattern);
  return r2 == kTrue ? kTrue : r1;
}

float ScoreFoxTrap(EvalScratch& scratch, int* fittedRow) {
  for (int row = 0; row < kFoxTrapPatternCount; ++row) {
    const FoxTrapPattern& pattern = kFoxTrapPatterns[row];
    std::memcpy(scratch.PatternCodes, pattern.codes, sizeof scratch.PatternCodes);
    if (MatchPattern(scratch, pattern.mirror ? kTrue : kFalse) != 0) {
      // Rows are reported from 1, leaving 0 to mean that none fitted.
      if (fittedRow) *fittedRow = row + 1;
      return static_cast<float>(pattern.score);
    }
  }
  if (fittedRow) *fittedRow = 0;
  return 0.0f;
}

float ScoreGeeseFormation(EvalScratch& scratch, int* fitted) {
  for (int f = 0; f < kFormationPatternCount; ++f) {
    const FormationPattern& pattern = kFormationPatterns[f];
    std::memcpy(scratch.PatternCodes, pattern.codes, sizeof scratch.PatternCodes);
    if (MatchPattern(scratch, kTrue) != 0) {
      if (fitted) *fitted = f + 1;
      return static_cast<float>(pattern.score);
    }
  }
  if (fitted) *fitted = 0;
  return 0.0f;
}

i16 CountPatternSquares(const EvalScratch& scratch) {
  i16 n = 0;
  for (int i = 0; i < kSquareCount; ++i) {
    const i16 code = scratch.PatternCodes[i];
    const i16 v = scratch.RotatedBoard[i];
    // A fox on a code 3 square discards the geese counted so far and gives a fixed penalty.
    if (code == 3 && v == kFoxCode) return -weights::kFoxKeptOffPoints;
    if (code == 1 && isGoose(v)) ++n;
  }
  return n;
}

namespace {

// T + 0.5 c rounded to the nearest integer, an exact half to the even neighbour.
i16 AddHalfRoundedEven(i16 total, i16 count) {
  const int twice = 2 * total + count;
  // Division truncates toward zero, so negative sums need their own branch: total -2 and count 1
  // give twice = -3 and q = -2, which is even and stays.
  int q = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);  // floor(twice / 2)
  if (twice - 2 * q == 1 && (q % 2) != 0) ++q;
  return static_cast<i16>(q);
}

}  // namespace

float ScoreGeeseShape(EvalScratch& scratch) {
  i16 total = 0;
  for (int p = 0; p < kShapePatternCount; ++p) {
    std::memcpy(scratch.PatternCodes, kShapePatterns[p], sizeof scratch.PatternCodes);
    const i16 c = CountPatternSquares(scratch);
    if (p < 5) {
      // Rounding after each pattern matters: two counts of 1 from a total of 0 leave 0, not 1.
      total = AddHalfRoundedEven(total, c);
    } else if (p == 5) {
      total = static_cast<i16>(total - weights::kLastRowPointsPerGoose * c);
    } else {
      total = static_cast<i16>(total + c);
    }
  }
  return static_cast<float>(total);
}

}  // namespace talvorn::oracle
