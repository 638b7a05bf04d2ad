// The static evaluation and its terms. The evaluation reads the position, the settings and the
// geometry, and writes nothing but its own scratch.
#pragma once

#include "board/geometry.hpp"
#include "core/types.hpp"

namespace talvorn {

struct EvalScratch {
  i16 RotatedBoard[kSquareCount]{};
  i16 PatternCodes[kSquareCount]{};
  i16 MirroredPattern[kSquareCount]{};
  i16 ReachList[kSquareCount]{};
  i16 ReachCount = 0;
  i16 ReachSquare = 0;
};

struct EvalContext {
  const Position& position;
  const Geometry& geometry;
  const Settings& settings;
  EvalScratch& scratch;
};

float EvaluatePosition(const EvalContext& ctx, EvaluationDetail* detail = nullptr);

// Piece counters and grid coordinates.
i16 CountFoxJumps(const Position& position, const Geometry& geometry);
i16 CountFoxSteps(const Position& position, const Geometry& geometry);
i16 CountGooseNeighbours(const Position& position, const Geometry& geometry);
i16 SquareColumn(i16 square);
i16 SquareRow(i16 square);

// Rotation and matching. RotateBoard returns its activation's internal error (0 when none).
int RotateBoard(const Position& position, EvalScratch& scratch, i16 arm);
i16 MatchPattern(EvalScratch& scratch, i16 mirror);

// Pattern terms, on the rotated board.
float ScoreFoxTrap(EvalScratch& scratch, int* fittedRow = nullptr);
float ScoreGeeseFormation(EvalScratch& scratch, int* fitted = nullptr);
i16 CountPatternSquares(const EvalScratch& scratch);
float ScoreGeeseShape(EvalScratch& scratch);

// The number of squares the fox could reach by steps and jumps if the geese stood still.
i16 CountReachableSquares(const Position& position, const Geometry& geometry, EvalScratch& scratch,
                          i16 start);

// Arm of the cross holding a square: 1 top, 2 right, 3 bottom, 4 left, 0 the centre block.
i16 ArmOfSquare(i16 square);

}  // namespace talvorn
