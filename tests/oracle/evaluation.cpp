// The evaluation driver, step by step: every step is computed in double and rounded to single
// precision when stored.
#include <cmath>

#include "eval/pattern_tables.hpp"
#include "eval/weights.hpp"
#include "reference.hpp"

namespace talvorn::oracle {

namespace {

using namespace weights;

// An off-board square takes the last square's points.
int FoxPlacePoints(int square) {
  return square >= 0 && square < kSquareCount ? kFoxPlacePoints[square]
                                              : kFoxPlacePoints[kSquareCount - 1];
}

// Each addition goes through this narrowing on its own. Folding two steps into one would skip a
// rounding and could change the last bit of a score.
inline float Stored(double value) {
  return static_cast<float>(value);
}

// Any piece on a tip square, the fox included, makes this false.
bool BottomTipEmpty(const Position& pos) {
  for (int s = 0; s < kSquareCount; ++s) {
    if (has(kBottomTip, s) && !isEmpty(pos.Board[s])) return false;
  }
  return true;
}

// The reach term vanishes when the fox reaches exactly kReachPar squares and changes sign beyond
// it.
float EvaluateForFox(const EvalContext& ctx, EvaluationDetail* detail) {
  const Position& pos = ctx.position;
  const i16 fox = pos.FoxSquare;
  const int captured = kStartGeese - pos.GooseCount;
  float s = 0;
  const float captures = static_cast<float>(capturePoints(captured));
  s = Stored(double(s) + captures);
  const float place = static_cast<float>(FoxPlacePoints(fox));
  s = Stored(double(s) + place);
  const i16 jumps = CountFoxJumps(pos, ctx.geometry);
  s = Stored(double(s) + double(kFoxOpenCapturePoints) * jumps);
  const i16 reach = CountReachableSquares(pos, ctx.geometry, ctx.scratch, fox);
  s = Stored(double(s) - kReachPointsPerSquare * (kReachPar - reach));
  // The detail repeats the terms for display and feeds nothing back into s, so the score is the
  // same with or without it.
  if (detail) {
    detail->captures = captures;
    detail->foxPlace = place;
    detail->openCaptures = Stored(double(kFoxOpenCapturePoints) * jumps);
    detail->reach = Stored(-kReachPointsPerSquare * (kReachPar - reach));
    detail->reachableSquares = reach;
  }
  return s;
}

// The terms are added in a fixed order because each sum is rounded. Detail fields of terms that
// are not tried are left as the caller set them.
float EvaluateForGeese(const EvalContext& ctx, EvaluationDetail* detail) {
  const Position& pos = ctx.position;
  const Settings& settings = ctx.settings;
  EvalScratch& scratch = ctx.scratch;
  const i16 fox = pos.FoxSquare;
  const int captured = kStartGeese - pos.GooseCount;
  const i16 arm = ArmOfSquare(fox);
  float s = 0;

  // Arm 0, which ArmOfSquare also gives for an off-board square, skips the trap. Otherwise the
  // board is turned by the fox's arm first, since the trap patterns are matched against the
  // rotated copy.
  if (arm != 0) {
    RotateBoard(pos, scratch, arm);
    int row = 0;
    const float trap = ScoreFoxTrap(scratch, detail ? &row : nullptr);
    s = Stored(double(s) + trap);
    if (detail) {
      detail->foxTrapTried = true;
      detail->foxTrapRow = row;
      detail->foxTrap = trap;
    }
    // A trap score above this limit is the whole evaluation, so the test has to come before the
    // captured geese are subtracted. A lower trap score stays in the sum and the other terms
    // follow.
    if (trap > kTrapDecidesAbove) {
      if (detail) detail->decidedByTrap = true;
      return s;
    }
  }

  s = Stored(double(s) - capturePoints(captured));
  if (detail) detail->captures = static_cast<float>(-capturePoints(captured));

  bool formationFitted = false;
  // Formations count only while SearchDepth is 0 and the fox is off the bottom arm.
  if (settings.SearchDepth == 0 && arm != kBottomArm) {
    RotateBoard(pos, scratch, 1);
    int formation = 0;
    const float t = ScoreGeeseFormation(scratch, detail ? &formation : nullptr);
    s = Stored(double(s) + t);
    formationFitted = t > kFormationFitsAbove;
    if (detail) {
      detail->formationTried = true;
      detail->formation = formation;
      detail->formationScore = t;
    }
  }

  // A fitted formation replaces the shape and bottom tip terms. A formation score at or below the
  // limit has already been added and stays in s beside them.
  if (!formationFitted) {
    if (settings.GeeseEvalMode == 0 && arm != kBottomArm) {
      // The scratch may still hold the board turned for the trap, because the formation step can
      // be skipped, so it is turned again here.
      RotateBoard(pos, scratch, 1);
      const float shape = ScoreGeeseShape(scratch);
      s = Stored(double(s) + shape);
      if (detail) {
        detail->shapeTried = true;
        detail->shape = shape;
      }
    }
    if (settings.GeeseEvalMode == 0 && BottomTipEmpty(pos)) {
      s = Stored(double(s) + kBottomTipPoints);
      if (detail) detail->bottomTip = kBottomTipPoints;
    }
  }

  const i16 jumps = CountFoxJumps(pos, ctx.geometry);
  // Mode 0 ends with the open captures. The other modes weigh those differently and go on to
  // reach, goose neighbours and distances.
  if (settings.GeeseEvalMode == 0) {
    s = Stored(double(s) - double(kGeeseOpenCapturePoints) * jumps);
    if (detail) detail->openCaptures = Stored(-double(kGeeseOpenCapturePoints) * jumps);
    return s;
  }

  s = Stored(double(s) - double(kGeeseOpenCapturePointsOtherModes) * jumps);
  const i16 reach = CountReachableSquares(pos, ctx.geometry, scratch, fox);
  s = Stored(double(s) + kReachPointsPerSquare * (kReachPar - reach));
  const i16 neighbours = CountGooseNeighbours(pos, ctx.geometry);
  s = Stored(double(s) + kGooseNeighbourPoints * neighbours);
  float distance = 0;
  const int foxColumn = SquareColumn(fox);
  const int foxRow = SquareRow(fox);
  for (i16 i = 0; i < kSquareCount; ++i) {
    if (!isGoose(pos.Board[i])) continue;
    const double dc = foxColumn - SquareColumn(i);
    const double dr = foxRow - SquareRow(i);
    // The sum is rounded after each goose, so the square order of the loop is part of the result.
    // A goose three columns and four rows from the fox adds 5.
    distance = Stored(double(distance) + std::sqrt(std::pow(dc, 2) + std::pow(dr, 2)));
  }
  s = Stored(double(s) + kDistanceBase - double(distance));
  if (detail) {
    detail->openCaptures = Stored(-double(kGeeseOpenCapturePointsOtherModes) * jumps);
    detail->reach = Stored(kReachPointsPerSquare * (kReachPar - reach));
    detail->reachableSquares = reach;
    detail->gooseNeighbours = Stored(kGooseNeighbourPoints * neighbours);
    detail->distances = Stored(kDistanceBase - double(distance));
  }
  return s;
}

}  // namespace

// The value is from the view of the side the engine plays, whoever is to move; the search
// maximizes on the engine's plies and minimizes on the others.
float EvaluatePosition(const EvalContext& ctx, EvaluationDetail* detail) {
  const bool foxSide = ctx.settings.EnginePlaysFox != 0;
  const float value = foxSide ? EvaluateForFox(ctx, detail) : EvaluateForGeese(ctx, detail);
  if (detail) {
    detail->foxSide = foxSide;
    detail->value = value;
  }
  return value;
}

}  // namespace talvorn::oracle
