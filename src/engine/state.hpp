// The engine's working state, split by who may touch it. An EngineState is everything a loaded
// library keeps; two of them share nothing.
#pragma once

#include <array>
#include <cstdint>

#include "engine/conventions.hpp"
#include "talvorn/engine.hpp"

namespace talvorn {

struct Position {
  std::array<i16, kSquares> Board{};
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
  i16 NeighbourTable[kSquares][7][2]{};
  i16 AdjacencyTable[kSquares][8]{};
  i16 SquareOrder[kSquares]{};
  std::uint32_t RandomState = 0xFFFFFFFFu;  // all ones at load, never reseeded
};

struct SearchState {
  i16 RootMoves[kRootRows][3]{};
  i16 PassMoves[kRootRows][4]{};
  i16 CarriedMoves[kRootRows][4]{};
  i16 RootMoveCount = 0;
  // Indexed by ply; unused entries (PlyBeta/PlyBest at ply 0..1, ply 8) stay untouched.
  float PlyAlpha[kMaxPly + 2]{};
  float PlyBeta[kMaxPly + 2]{};
  float PlyBest[kMaxPly + 2]{};
  float JumpBest[kMaxPly + 2]{};
};

struct EvalScratch {
  i16 RotatedBoard[kSquares]{};
  i16 PatternCodes[kSquares]{};
  i16 MirroredPattern[kSquares]{};
  i16 ReachList[kSquares]{};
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
  YieldHook yield = nullptr;
  void* yieldContext = nullptr;
  LeafHook leaf = nullptr;
  void* leafContext = nullptr;
};

struct EngineState {
  Position position;
  Settings settings;
  Geometry geometry;
  SearchState search;
  EvalScratch scratch;
  Diagnostics diagnostics;
  Hooks hooks;
  // Tables for standalone evaluations: the counts never depend on the shuffled order.
  Geometry unshuffled;
};

// Which plies a request searches with: the engine's own, or the reference plies it was first
// written with (for measuring one against the other and for differential tests). Both give the
// same result, bit for bit.
enum class SearchPath : std::uint8_t { Fast, Reference };

// The move request of Engine::whereShouldMove, on a state of the caller's.
void RunRequest(EngineState& state, const MoveRequest& request, MoveResult& result,
                SearchPath path);

}  // namespace talvorn
