// The game-tree search: root passes with iterative deepening, and the per-ply minimax procedures
// with the fox's capture sequences. Moves are made and undone in place on the position.
#pragma once

#include "engine/state.hpp"

namespace talvorn {

class Searcher {
 public:
  Searcher(Position& position, const Settings& settings, const Geometry& geometry,
           SearchState& search, EvalScratch& scratch, Diagnostics& diagnostics, const Hooks& hooks)
      : pos_(position),
        settings_(settings),
        geometry_(geometry),
        st_(search),
        scratch_(scratch),
        diag_(diagnostics),
        hooks_(hooks) {}

  void ResetSearchState();
  void SearchRootMoves();
  void ResearchBestMoves();
  void SortPassMoves();
  void CarryPassMoves();
  void SortRootMoves();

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

  void RecordRootMove(i16 piece, i16 from, i16 target, float v, i16 captured);
  void SearchRootCapture(i16 from, i16 over, i16 target);
  void SearchRootFoxStep(i16 from, i16 target);
  void SearchRootGooseMove(i16 from, i16 target);
  bool RootGooseMoveAllowed(i16 code, i16 target) const;

  // Make and undo.
  i16 MakeCapture(i16 from, i16 over, i16 target);
  void UndoCapture(i16 from, i16 over, i16 target, i16 captured);
  void MakeFoxStep(i16 from, i16 target);
  void UndoFoxStep(i16 from, i16 target);

  Position& pos_;
  const Settings& settings_;
  const Geometry& geometry_;
  SearchState& st_;
  EvalScratch& scratch_;
  Diagnostics& diag_;
  const Hooks& hooks_;
};

}  // namespace talvorn
