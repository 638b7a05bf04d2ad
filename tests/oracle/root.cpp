/*
 * Runs the root of the oracle's search: it makes each candidate move on the shared board, has the
 * deeper plies score it, records a row and takes the move back. A pass fills RootMoves and
 * PassMoves in step; sorting PassMoves and copying it to CarriedMoves lets a later pass search
 * just the leading rows again. ResetSearchState belongs before each pass, because the searches
 * restart the row count but neither clear old rows nor reopen alpha.
 */
#include <cmath>
#include <limits>

#include "moves.hpp"
#include "reference.hpp"

namespace talvorn::oracle {

namespace {

bool InCentreBlock(i16 square) {
  switch (square) {
    case 8:
    case 9:
    case 10:
    case 15:
    case 16:
    case 17:
    case 22:
    case 23:
    case 24:
      return true;
    default:
      return false;
  }
}

// Root scores are kept as the largest integer not above the single-precision score.
i16 FloorScore(float v) {
  double f = std::floor(static_cast<double>(v));
  if (f < std::numeric_limits<i16>::min()) f = std::numeric_limits<i16>::min();
  if (f > std::numeric_limits<i16>::max()) f = std::numeric_limits<i16>::max();
  return static_cast<i16>(f);
}

}  // namespace

// Leaves CarriedMoves alone, so rows carried from the previous pass survive the reset.
void RootSearch::ResetSearchState() {
  for (int row = 0; row < kMaxRootMoves; ++row) {
    for (auto& cell : st_.RootMoves[row])
      cell = kEmptyRow;
    for (auto& cell : st_.PassMoves[row])
      cell = kEmptyRow;
  }
  st_.PlyAlpha[1] = kOpenLow;
}

// Both tables keep the score in column 2, where the sort looks for it. The last argument is the
// square jumped over, or kEmptyRow for a plain step, which is how ResearchBestMoves tells the two
// apart.
void RootSearch::RecordRootMove(i16 piece, i16 from, i16 target, float v, i16 captured) {
  const int n = st_.RootMoveCount;
  if (n >= kMaxRootMoves) return;  // cannot happen on a board with exactly one fox
  const i16 score = FloorScore(v);
  st_.RootMoves[n][0] = piece;
  st_.RootMoves[n][1] = target;
  st_.RootMoves[n][2] = score;
  st_.PassMoves[n][0] = from;
  st_.PassMoves[n][1] = target;
  st_.PassMoves[n][2] = score;
  st_.PassMoves[n][3] = captured;
  st_.RootMoveCount = static_cast<i16>(n + 1);
  // Alpha takes the unrounded score of the latest move, even when an earlier one scored higher; it
  // is not a running maximum.
  st_.PlyAlpha[1] = v;
}

void RootSearch::SearchRootCapture(i16 from, i16 over, i16 target) {
  const i16 captured = MakeCapture(pos_, from, over, target);
  float v;
  // With too few geese left the game is decided, so no deeper ply is searched.
  if (pos_.GooseCount < kFewestGeese) {
    v = decidedScore(1);
  } else {
    // ContinueFoxJumps leaves its result in JumpBest[1], so that slot and the window of ply 2 must
    // be set before the call.
    st_.JumpBest[1] = kNoMoveScore;
    st_.PlyAlpha[2] = kOpenLow;
    st_.PlyBeta[2] = kOpenHigh;
    plies_.ContinueFoxJumpsAtRoot();
    v = st_.JumpBest[1];
  }
  // A landing outside the centre block costs one point, also on a decided score: 12.5 becomes 11.5
  // and is recorded as 11.
  if (!InCentreBlock(target)) v = static_cast<float>(double(v) - 1.0);
  RecordRootMove(kFoxCode, from, target, v, over);
  UndoCapture(pos_, from, over, target, captured);
}

void RootSearch::SearchRootFoxStep(i16 from, i16 target) {
  MakeFoxStep(pos_, from, target);
  const float v = plies_.SearchAfterRootStep();
  RecordRootMove(kFoxCode, from, target, v, kEmptyRow);
  UndoFoxStep(pos_, from, target);
}

// The goose keeps its own code on the new square, so the row names the piece that moved. FoxSquare
// and GooseCount need no update.
void RootSearch::SearchRootGooseMove(i16 from, i16 target) {
  const i16 code = pos_.Board[from];
  pos_.Board[from] = kEmpty;
  pos_.Board[target] = code;
  const float v = plies_.SearchAfterRootStep();
  RecordRootMove(code, from, target, v, kEmptyRow);
  pos_.Board[from] = code;
  pos_.Board[target] = kEmpty;
}

bool RootSearch::RootGooseMoveAllowed(i16 code, i16 target) const {
  if (code == settings_.BarredGoose &&
      (target == settings_.BarredTarget || settings_.BarredTarget == kBarAllTargets)) {
    return false;
  }
  // A held goose may not move at all until its release value equals kRelease.
  if (code == settings_.HeldGooseA && settings_.ReleaseA != kRelease) return false;
  if (code == settings_.HeldGooseB && settings_.ReleaseB != kRelease) return false;
  return true;
}

void RootSearch::SearchRootMoves() {
  st_.RootMoveCount = 0;
  for (int i = 0; i < kSquareCount; ++i) {
    // Squares are visited in the shuffled order, and since the sort keeps ties in place, that
    // order decides between equal scores.
    const i16 s = geometry_.SquareOrder[i];
    if (settings_.EnginePlaysFox != 0) {
      if (pos_.Board[s] != kFoxCode) continue;
      for (int d = 0; d < kMaxLines; ++d) {
        const i16 over = geometry_.NeighbourTable[s][d][0];
        const i16 target = geometry_.NeighbourTable[s][d][1];
        // Must come before the board is read, as a negative target is no valid index.
        if (target < 0) break;
        if (isEmpty(pos_.Board[over]) || isPiece(pos_.Board[target])) continue;
        SearchRootCapture(s, over, target);
      }
      // Jumps were already searched above, so this drops just the plain steps.
      if (settings_.JumpsOnly != 0) continue;
      for (int k = 0; k < kMaxNeighbours; ++k) {
        const i16 target = geometry_.AdjacencyTable[s][k];
        if (target < 0) break;
        if (isPiece(pos_.Board[target])) continue;
        SearchRootFoxStep(s, target);
      }
    } else {
      const i16 code = pos_.Board[s];
      if (code == kFoxCode || isEmpty(code)) continue;
      for (int k = 0; k < kMaxNeighbours; ++k) {
        const i16 target = geometry_.AdjacencyTable[s][k];
        // A restriction is tested before the end-of-row mark, so a barred target of -5 still ends
        // the row: every slot after the last neighbour holds -5 too.
        if (!RootGooseMoveAllowed(code, target)) continue;
        if (target < 0) break;
        if (isPiece(pos_.Board[target])) continue;
        SearchRootGooseMove(s, target);
      }
    }
  }
}

void RootSearch::ResearchBestMoves(int rows) {
  st_.RootMoveCount = 0;
  for (int k = 0; k < rows; ++k) {
    // Carried rows are used from the top, so they should be sorted before being carried; the first
    // empty row ends the list.
    const i16 from = st_.CarriedMoves[k][0];
    if (from < 0) break;
    const i16 target = st_.CarriedMoves[k][1];
    const i16 over = st_.CarriedMoves[k][3];
    if (pos_.Board[from] == kFoxCode && over >= 0) {
      // A carried fox move is tested against the board again, and one that no longer fits is
      // reported and skipped, leaving no row.
      if (isPiece(pos_.Board[over]) && isEmpty(pos_.Board[target])) {
        SearchRootCapture(from, over, target);
      } else {
        diag_.report(internal_error::kCarriedCaptureGone);
      }
    } else if (pos_.Board[from] == kFoxCode) {
      if (isEmpty(pos_.Board[target])) {
        SearchRootFoxStep(from, target);
      } else {
        diag_.report(internal_error::kCarriedStepBlocked);
      }
    } else {
      SearchRootGooseMove(from, target);
    }
  }
}

namespace {

// Rows change places only when the lower one scores more, so equal scores keep their order.
template <int Columns>
void BubbleSortByScore(i16 (&rows)[kMaxRootMoves][Columns]) {
  bool sorted;
  do {
    sorted = true;
    for (int k = 0; k < kMaxRootMoves - 1; ++k) {
      // The strict comparison also ends the loop: swapping equal rows would clear the flag on
      // every round. Scores 5, 9, 9 become 9, 9, 5 in one round, and a second without swaps stops
      // it.
      if (rows[k][2] < rows[k + 1][2]) {
        for (int c = 0; c < Columns; ++c)
          std::swap(rows[k][c], rows[k + 1][c]);
        sorted = false;
      }
    }
  } while (!sorted);
}

}  // namespace

void RootSearch::SortPassMoves() {
  BubbleSortByScore(st_.PassMoves);
}
void RootSearch::SortRootMoves() {
  BubbleSortByScore(st_.RootMoves);
}

void RootSearch::CarryPassMoves() {
  for (int k = 0; k < kMaxRootMoves; ++k) {
    for (int c = 0; c < 4; ++c)
      st_.CarriedMoves[k][c] = st_.PassMoves[k][c];
  }
}

}  // namespace talvorn::oracle
