// The game-tree search: root passes with iterative deepening, and the per-ply minimax procedures
// with the fox's capture sequences. Moves are made and undone in place on the position.
//
// The root is one template over the plies below it, so the straightforward plies on the board
// array (ReferencePlies) and the plies on sets of squares (FastPlies, search/fast_plies.hpp) run
// under the very same passes, records, bounds and sorts.
#pragma once

#include "board/geometry.hpp"
#include "core/types.hpp"
#include "eval/evaluation.hpp"

namespace talvorn {

struct SearchState {
  i16 RootMoves[kMaxRootMoves][3]{};
  i16 PassMoves[kMaxRootMoves][4]{};
  i16 CarriedMoves[kMaxRootMoves][4]{};
  i16 RootMoveCount = 0;
  // Indexed by ply; unused entries (PlyBeta/PlyBest at ply 0..1, ply 8) stay untouched.
  float PlyAlpha[kMaxPly + 2]{};
  float PlyBeta[kMaxPly + 2]{};
  float PlyBest[kMaxPly + 2]{};
  float JumpBest[kMaxPly + 2]{};
};

struct Hooks {
  YieldHook yield = nullptr;
  void* yieldContext = nullptr;
  LeafHook leaf = nullptr;
  void* leafContext = nullptr;
};

struct SearchContext {
  Position& position;
  const Settings& settings;
  const Geometry& geometry;
  SearchState& search;
  EvalScratch& scratch;
  Diagnostics& diagnostics;
  const Hooks& hooks;
};

// Scores root moves by searching the plies below them. What the root needs of its plies:
//   float SearchAfterRootStep();   the root's step or goose move is made on the position
//   void ContinueFoxJumpsAtRoot(); the root's capture is made, JumpBest(1) and ply 2's window set
template <class Plies>
class RootSearch {
 public:
  explicit RootSearch(const SearchContext& ctx)
      : pos_(ctx.position),
        settings_(ctx.settings),
        geometry_(ctx.geometry),
        st_(ctx.search),
        diag_(ctx.diagnostics),
        hooks_(ctx.hooks),
        plies_(ctx) {}

  void ResetSearchState();
  void SearchRootMoves();
  void ResearchBestMoves();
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
  const Hooks& hooks_;
  Plies plies_;
};

// The plies as first written: every ply reads the board array, the counters scan for the fox and
// the evaluation runs term by term. Kept as the reference the fast plies are measured and tested
// against.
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
  static float StartingBest(int ply) { return ply % 2 != 0 ? -12000.0f : 12000.0f; }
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

extern template class RootSearch<ReferencePlies>;

}  // namespace talvorn
