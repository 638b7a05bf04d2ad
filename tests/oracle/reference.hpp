// The oracle's own engine, written the straightforward way on the board array: every ply reads
// the board's codes, the counters scan for the fox, the evaluation turns the board and matches the
// pattern tables square by square. It shares only the written tables, the weights and the
// request's shuffle with the engine it checks.
#pragma once

#include <array>
#include <cstdint>

#include "board/geometry.hpp"
#include "core/conventions.hpp"
#include "talvorn/types.hpp"

namespace talvorn::oracle {

inline constexpr i16 kTrue = -1;
inline constexpr i16 kFalse = 0;

struct Position {
  std::array<i16, kSquareCount> Board{};
  i16 FoxSquare = 0;
  i16 GooseCount = 0;
};

struct Settings {
  i16 EnginePlaysFox = kTrue;
  i16 Level = 0;
  i16 SearchDepth = 0;
  i16 JumpsOnly = 0;
  i16 GeeseEvalMode = 0;
  i16 BarredGoose = -1;
  i16 BarredTarget = -1;
  i16 HeldGooseA = -1;
  i16 ReleaseA = 0;
  i16 HeldGooseB = -1;
  i16 ReleaseB = 0;
};

struct Geometry {
  i16 NeighbourTable[kSquareCount][kMaxLines][2]{};
  i16 AdjacencyTable[kSquareCount][kMaxNeighbours]{};
  i16 SquareOrder[kSquareCount]{};
  std::uint32_t RandomState = 0xFFFFFFFFu;
};

// The tables of a request from the generator state in `geometry`, drawn by the engine's shuffle.
void BuildGeometry(Geometry& geometry);
// The written tables, unshuffled.
void BuildWrittenGeometry(Geometry& geometry);

struct SearchState {
  i16 RootMoves[kMaxRootMoves][3]{};
  i16 PassMoves[kMaxRootMoves][4]{};
  i16 CarriedMoves[kMaxRootMoves][4]{};
  i16 RootMoveCount = 0;
  float PlyAlpha[kMaxPly + 2]{};
  float PlyBeta[kMaxPly + 2]{};
  float PlyBest[kMaxPly + 2]{};
  float JumpBest[kMaxPly + 2]{};
};

struct EvalScratch {
  i16 RotatedBoard[kSquareCount]{};
  i16 PatternCodes[kSquareCount]{};
  i16 MirroredPattern[kSquareCount]{};
  i16 ReachList[kSquareCount]{};
  i16 ReachCount = 0;
  i16 ReachSquare = 0;
};

struct Diagnostics {
  int lastError = 0;
  std::uint64_t errorCount = 0;
  std::uint64_t evaluations = 0;

  void report(int number) {
    lastError = number;
    ++errorCount;
  }
};

struct Hooks {
  LeafHook leaf = nullptr;
  void* leafContext = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The evaluation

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

// ---------------------------------------------------------------------------------------------
// The search

struct SearchContext {
  Position& position;
  const Settings& settings;
  const Geometry& geometry;
  SearchState& search;
  EvalScratch& scratch;
  Diagnostics& diagnostics;
  const Hooks& hooks;
};

class ReferencePlies {
 public:
  explicit ReferencePlies(const SearchContext& ctx)
      : pos_(ctx.position),
        settings_(ctx.settings),
        geometry_(ctx.geometry),
        st_(ctx.search),
        scratch_(ctx.scratch),
        diag_(ctx.diagnostics),
        hooks_(ctx.hooks) {}

  float SearchAfterRootStep() { return SearchAfterStep(1); }
  void ContinueFoxJumpsAtRoot() { ContinueFoxJumps(1); }

  void SearchPly(int ply);
  void ContinueFoxJumps(int ply);

 private:
  float Evaluate();
  bool FoxMovesAt(int ply) const;
  float FoxWinScore(int ply) const;  // W(p)
  static float StartingBest(int ply) { return ply % 2 != 0 ? kNoMoveScore : kMinimizeStart; }
  static bool Better(int ply, float v, float best) { return ply % 2 != 0 ? v > best : v < best; }

  void TakeScore(int ply, float v);
  bool CutOff(int ply) const { return st_.PlyBeta[ply] <= st_.PlyAlpha[ply]; }
  float SearchAfterStep(int ply);
  void ScoreStopOption(int ply);

  void SearchFoxPly(int ply);
  void SearchGeesePly(int ply);

  Position& pos_;
  const Settings& settings_;
  const Geometry& geometry_;
  SearchState& st_;
  EvalScratch& scratch_;
  Diagnostics& diag_;
  const Hooks& hooks_;
};

class RootSearch {
 public:
  explicit RootSearch(const SearchContext& ctx)
      : pos_(ctx.position),
        settings_(ctx.settings),
        geometry_(ctx.geometry),
        st_(ctx.search),
        diag_(ctx.diagnostics),
        plies_(ctx) {}

  void ResetSearchState();
  void SearchRootMoves();
  void ResearchBestMoves(int rows);
  void SortPassMoves();
  void CarryPassMoves();
  void SortRootMoves();

 private:
  void RecordRootMove(i16 piece, i16 from, i16 target, float v, i16 captured);
  void SearchRootCapture(i16 from, i16 over, i16 target);
  void SearchRootFoxStep(i16 from, i16 target);
  void SearchRootGooseMove(i16 from, i16 target);
  bool RootGooseMoveAllowed(i16 code, i16 target) const;

  Position& pos_;
  const Settings& settings_;
  const Geometry& geometry_;
  SearchState& st_;
  Diagnostics& diag_;
  ReferencePlies plies_;
};

}  // namespace talvorn::oracle
