/*
 * Searches the plies by making each move on the shared position, scoring it and undoing it.
 * SearchPly gives a ply to the fox or the geese, SearchAfterStep evaluates or goes one ply deeper,
 * and TakeScore folds the value into the window cells. A fox capture continues in
 * ContinueFoxJumps, which recurses within the same ply and gathers the best ending in JumpBest.
 * The cells are indexed by ply, so a ply prepares the next one's before entering it.
 */
#include "moves.hpp"
#include "reference.hpp"

namespace talvorn::oracle {

float ReferencePlies::Evaluate() {
  const float value = EvaluatePosition({pos_, geometry_, settings_, scratch_});
  ++diag_.evaluations;
  if (hooks_.leaf) {
    // The geese are passed as a bit set, bit s for square s: geese on squares 0 and 3 give 9.
    std::uint64_t geese = 0;
    for (int s = 0; s < kSquareCount; ++s) {
      if (isGoose(pos_.Board[s])) geese |= std::uint64_t{1} << s;
    }
    hooks_.leaf(hooks_.leafContext, LeafInfo{pos_.FoxSquare, geese, value});
  }
  return value;
}

// The engine's side moves on odd plies, so the fox has those when the engine plays it and the even
// ones otherwise.
bool ReferencePlies::FoxMovesAt(int ply) const {
  const bool odd = ply % 2 != 0;
  return settings_.EnginePlaysFox != 0 ? odd : !odd;
}

// Scores are from the engine's view, hence the sign change when it plays the geese. Callers negate
// the result for a fox that cannot move.
float ReferencePlies::FoxWinScore(int ply) const {
  const float decided = decidedScore(ply);
  return settings_.EnginePlaysFox != 0 ? decided : -decided;
}

// The inherited bound is copied from the parent before every comparison, so a ply always sees its
// parent's current bound.
void ReferencePlies::TakeScore(int ply, float v) {
  // Odd plies maximize. The strict comparisons below let the earlier of two equal scores stand.
  // The parent's cells are read at ply - 1, so ply must be at least 1.
  const bool maximizing = ply % 2 != 0;
  if (maximizing) {
    st_.PlyBeta[ply] = st_.PlyBeta[ply - 1];
    if (v > st_.PlyBest[ply]) {
      st_.PlyBest[ply] = v;
      st_.PlyAlpha[ply] = v;
    }
  } else {
    st_.PlyAlpha[ply] = st_.PlyAlpha[ply - 1];
    if (v < st_.PlyBest[ply]) {
      st_.PlyBest[ply] = v;
      st_.PlyBeta[ply] = v;
    }
  }
}

float ReferencePlies::SearchAfterStep(int ply) {
  // With SearchDepth 2, a move made at ply 1 opens ply 2, and one made at ply 2 is evaluated at
  // once.
  if (settings_.SearchDepth <= ply) return Evaluate();
  const int next = ply + 1;
  st_.PlyBest[next] = StartingBest(next);
  st_.PlyAlpha[next] = kOpenLow;
  st_.PlyBeta[next] = kOpenHigh;
  SearchPly(next);
  return st_.PlyBest[next];
}

void ReferencePlies::SearchPly(int ply) {
  if (FoxMovesAt(ply)) {
    SearchFoxPly(ply);
  } else {
    SearchGeesePly(ply);
  }
}

void ReferencePlies::SearchFoxPly(int ply) {
  const i16 s = pos_.FoxSquare;
  // FoxSquare and the board must agree. If they do not, the error code tells the ply and the ply's
  // best stays as it was.
  if (pos_.Board[s] != kFoxCode) {
    diag_.report(internal_error::kPlyFoxMissingBase - ply);
    return;
  }
  bool noMove = true;
  for (int d = 0; d < kMaxLines; ++d) {
    const i16 over = geometry_.NeighbourTable[s][d][0];
    const i16 target = geometry_.NeighbourTable[s][d][1];
    if (target < 0) break;
    if (isEmpty(pos_.Board[over]) || isPiece(pos_.Board[target])) continue;
    noMove = false;
    const i16 captured = MakeCapture(pos_, s, over, target);
    float v;
    // Too few geese decide the game, so neither further jumps nor a reply is searched.
    if (pos_.GooseCount < kFewestGeese) {
      v = FoxWinScore(ply);
    } else {
      // The next ply's window is opened once for the whole capture sequence; the endings scored
      // within it share these cells.
      st_.JumpBest[ply] = StartingBest(ply);
      st_.PlyAlpha[ply + 1] = kOpenLow;
      st_.PlyBeta[ply + 1] = kOpenHigh;
      ContinueFoxJumps(ply);
      v = st_.JumpBest[ply];
    }
    TakeScore(ply, v);
    UndoCapture(pos_, s, over, target, captured);
    // The cut-off is tested after the undo, so an early return leaves the position as it was
    // found.
    if (CutOff(ply)) return;
  }
  for (int k = 0; k < kMaxNeighbours; ++k) {
    const i16 target = geometry_.AdjacencyTable[s][k];
    if (target < 0) break;
    if (isPiece(pos_.Board[target])) continue;
    noMove = false;
    MakeFoxStep(pos_, s, target);
    const float v = SearchAfterStep(ply);
    TakeScore(ply, v);
    UndoFoxStep(pos_, s, target);
    if (CutOff(ply)) return;
  }
  // A fox with neither a capture nor a step has lost.
  if (noMove) {
    TakeScore(ply, -FoxWinScore(ply));
    if (CutOff(ply)) return;
  }
}

void ReferencePlies::SearchGeesePly(int ply) {
  for (i16 s = 0; s < kSquareCount; ++s) {
    const i16 code = pos_.Board[s];
    if (code == kFoxCode || isEmpty(code)) continue;
    for (int k = 0; k < kMaxNeighbours; ++k) {
      const i16 target = geometry_.AdjacencyTable[s][k];
      if (target < 0) break;
      if (isPiece(pos_.Board[target])) continue;
      pos_.Board[s] = kEmpty;
      pos_.Board[target] = code;
      float v;
      // A goose move that leaves the fox no step and no jump wins at once, at any depth.
      if (CountFoxSteps(pos_, geometry_) + CountFoxJumps(pos_, geometry_) == 0) {
        v = -FoxWinScore(ply);
      } else {
        v = SearchAfterStep(ply);
      }
      TakeScore(ply, v);
      pos_.Board[s] = code;
      pos_.Board[target] = kEmpty;
      if (CutOff(ply)) return;
    }
  }
}

// The fox ends its capture sequence where it stands.
void ReferencePlies::ScoreStopOption(int ply) {
  float v;
  if (settings_.SearchDepth <= ply) {
    v = Evaluate();
  } else {
    const int next = ply + 1;
    // Unlike SearchAfterStep, this resets the best score but leaves the window cells as an earlier
    // ending of the same sequence left them.
    st_.PlyBest[next] = StartingBest(next);
    SearchPly(next);
    v = st_.PlyBest[next];
  }
  if (Better(ply, v, st_.JumpBest[ply])) st_.JumpBest[ply] = v;
}

// Reaching a free slot scores the stop option, and so does finding no further capture: on a
// square with fewer than seven lines and no capture the stop option is scored twice, the second
// time with the window cells the first left behind.
void ReferencePlies::ContinueFoxJumps(int ply) {
  bool noFurtherCapture = true;
  const i16 s = pos_.FoxSquare;
  if (pos_.Board[s] != kFoxCode) {
    diag_.report(internal_error::kJumpsFoxMissingBase - ply);
    return;
  }
  for (int d = 0; d < kMaxLines; ++d) {
    const i16 over = geometry_.NeighbourTable[s][d][0];
    const i16 target = geometry_.NeighbourTable[s][d][1];
    if (target < 0) {
      ScoreStopOption(ply);
      break;
    }
    if (isEmpty(pos_.Board[over]) || isPiece(pos_.Board[target])) continue;
    noFurtherCapture = false;
    const i16 captured = MakeCapture(pos_, s, over, target);
    if (pos_.GooseCount < kFewestGeese) {
      const float v = FoxWinScore(ply);
      UndoCapture(pos_, s, over, target, captured);
      if (Better(ply, v, st_.JumpBest[ply])) st_.JumpBest[ply] = v;
      // Nothing beats a decided game, so the remaining lines are skipped, and with
      // noFurtherCapture false the stop option is not scored below.
      break;
    }
    // The ply stays the same because a whole sequence is one move. MakeCapture has moved FoxSquare
    // to the landing square, where the inner call starts; s is kept for the undo.
    ContinueFoxJumps(ply);
    UndoCapture(pos_, s, over, target, captured);
  }
  if (noFurtherCapture) ScoreStopOption(ply);
}

}  // namespace talvorn::oracle
