// The evaluation driver. Every step is computed in double and rounded to single precision when
// stored, so the result is the same bits wherever it runs.
#include "eval/evaluation.hpp"

#include <cmath>

#include "eval/score_tables.hpp"

namespace talvorn {

namespace {

// Values a position for the side the engine plays: EvaluatePosition picks the side, and that
// side's function adds its terms one by one to a single-precision sum. The order of the terms is
// part of the result, since each addition is rounded and a strong fox trap or a fitting formation
// cuts off later terms. The pattern scorers read the board that RotateBoard last left in the
// shared scratch, so each needs the right turn made before it. A non-null detail receives the
// terms without changing the value.
constexpr i16 kBottomArm = 3;

inline float Stored(double value) {
  return static_cast<float>(value);
}

float EvaluateForFox(const EvalContext& ctx, EvaluationDetail* detail) {
  const Position& pos = ctx.position;
  const i16 fox = pos.FoxSquare;
  const int captured = kStartGeese - pos.GooseCount;
  float s = 0;
  const float captures = static_cast<float>(CaptureTablePoints(captured));
  s = Stored(double(s) + captures);
  const float place = static_cast<float>(FoxPlacePoints(fox));
  s = Stored(double(s) + place);
  const i16 jumps = CountFoxJumps(pos, ctx.geometry);
  s = Stored(double(s) + 20.0 * jumps);
  const i16 reach = CountReachableSquares(pos, ctx.geometry, ctx.scratch, fox);
  // Reaching 19 squares is neutral: 12 squares take 17.5 points away, and 23 add 10.
  s = Stored(double(s) - 2.5 * (19 - reach));
  if (detail) {
    detail->captures = captures;
    detail->foxPlace = place;
    detail->openCaptures = Stored(20.0 * jumps);
    detail->reach = Stored(-2.5 * (19 - reach));
    detail->reachableSquares = reach;
  }
  return s;
}

float EvaluateForGeese(const EvalContext& ctx, EvaluationDetail* detail) {
  const Position& pos = ctx.position;
  const Settings& settings = ctx.settings;
  EvalScratch& scratch = ctx.scratch;
  const i16 fox = pos.FoxSquare;
  const int captured = kStartGeese - pos.GooseCount;
  const i16 arm = ArmOfSquare(fox);
  float s = 0;

  // A fox in the centre block has arm 0 and is not tested for traps.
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
    // A trap of 290 is returned alone, before captures or anything else count; one of 289 is
    // merely the first term of the sum.
    if (trap > 289) {
      if (detail) detail->decidedByTrap = true;
      return s;
    }
  }

  s = Stored(double(s) - CaptureTablePoints(captured));
  if (detail) detail->captures = static_cast<float>(-CaptureTablePoints(captured));

  bool formationFitted = false;
  if (settings.SearchDepth == 0 && arm != kBottomArm) {
    // The trap test may have left the scratch board turned to the fox's arm, so it is set for arm
    // 1 again.
    RotateBoard(pos, scratch, 1);
    int formation = 0;
    const float t = ScoreGeeseFormation(scratch, detail ? &formation : nullptr);
    s = Stored(double(s) + t);
    // The points are added either way; only a score above 189 also makes the formation replace the
    // shape term and the bottom tip.
    formationFitted = t > 189;
    if (detail) {
      detail->formationTried = true;
      detail->formation = formation;
      detail->formationScore = t;
    }
  }

  if (!formationFitted) {
    if (settings.GeeseEvalMode == 0 && arm != kBottomArm) {
      // Turned here as well, because the formation step above is skipped at other search depths.
      RotateBoard(pos, scratch, 1);
      const float shape = ScoreGeeseShape(scratch);
      s = Stored(double(s) + shape);
      if (detail) {
        detail->shapeTried = true;
        detail->shape = shape;
      }
    }
    if (settings.GeeseEvalMode == 0 && isEmpty(pos.Board[30]) && isEmpty(pos.Board[31]) &&
        isEmpty(pos.Board[32])) {
      s = Stored(double(s) + 170);
      if (detail) detail->bottomTip = 170;
    }
  }

  const i16 jumps = CountFoxJumps(pos, ctx.geometry);
  if (settings.GeeseEvalMode == 0) {
    // In mode 0 two open captures cost 80 points and end the evaluation; the other modes charge 20
    // each and go on to the terms below.
    s = Stored(double(s) - 40.0 * jumps);
    if (detail) detail->openCaptures = Stored(-40.0 * jumps);
    return s;
  }

  s = Stored(double(s) - 20.0 * jumps);
  const i16 reach = CountReachableSquares(pos, ctx.geometry, scratch, fox);
  // The fox side's reach term with its sign turned: a fox held to 12 squares is worth 17.5 points
  // to the geese.
  s = Stored(double(s) + 2.5 * (19 - reach));
  const i16 neighbours = CountGooseNeighbours(pos, ctx.geometry);
  s = Stored(double(s) + 0.5 * neighbours);
  float distance = 0;
  const int foxColumn = SquareColumn(fox);
  const int foxRow = SquareRow(fox);
  for (i16 i = 0; i < kSquareCount; ++i) {
    if (!isGoose(pos.Board[i])) continue;
    const double dc = foxColumn - SquareColumn(i);
    const double dr = foxRow - SquareRow(i);
    // A goose 3 columns and 4 rows away adds 5. The sum is rounded after every goose, so changing
    // the order of the squares could change the last bits.
    distance = Stored(double(distance) + std::sqrt(std::pow(dc, 2) + std::pow(dr, 2)));
  }
  // Geese close to the fox score better: distances adding up to 50 give 15 points, and 80 take 15
  // away.
  s = Stored(double(s) + 65.0 - double(distance));
  if (detail) {
    detail->openCaptures = Stored(-20.0 * jumps);
    detail->reach = Stored(2.5 * (19 - reach));
    detail->reachableSquares = reach;
    detail->gooseNeighbours = Stored(0.5 * neighbours);
    detail->distances = Stored(65.0 - double(distance));
  }
  return s;
}

}  // namespace

float EvaluatePosition(const EvalContext& ctx, EvaluationDetail* detail) {
  const bool foxSide = ctx.settings.EnginePlaysFox != 0;
  const float value = foxSide ? EvaluateForFox(ctx, detail) : EvaluateForGeese(ctx, detail);
  if (detail) {
    detail->foxSide = foxSide;
    detail->value = value;
  }
  return value;
}

}  // namespace talvorn
