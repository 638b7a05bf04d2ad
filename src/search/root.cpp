/*
 * Scores the moves open at the root of a fox-and-geese search and keeps them as ranked rows. The
 * first pass generates moves from the board, plays one on position_, takes its value from plies_
 * and records a row in the shared SearchState, with the position restored before the next move. A
 * deeper pass does the same for carried rows. Rows must be sorted before they are carried, or the
 * deeper pass gets them in recorded order. The template flag picks fox or goose moves at compile
 * time.
 */
#include "search/root.hpp"

#include <cmath>
#include <limits>

#include "eval/pattern_tables.hpp"

namespace talvorn {

namespace {

// Root scores are kept as the largest integer not above the single-precision score.
i16 floorScore(float v) {
  double f = std::floor(static_cast<double>(v));
  // Clamped while still a double, because converting an out-of-range value to i16 is undefined;
  // 40000 becomes 32767.
  if (f < std::numeric_limits<i16>::min()) f = std::numeric_limits<i16>::min();
  if (f > std::numeric_limits<i16>::max()) f = std::numeric_limits<i16>::max();
  return static_cast<i16>(f);
}

constexpr RootMove kEmptyRootRow{kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow, kEmptyRow};

}  // namespace

void sortByScore(std::span<RootMove> rows) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const RootMove move = rows[i];
    std::size_t j = i;
    // The strict comparison leaves equal scores in order: 3, 5, 5 becomes 5, 5, 3 with the earlier
    // 5 first.
    while (j > 0 && rows[j - 1].score < move.score) {
      rows[j] = rows[j - 1];
      --j;
    }
    rows[j] = move;
  }
}

template <bool F>
void RootSearch<F>::resetRows() {
  // The passes reset only rowCount, and sortRows ranks the whole array, so without this, rows left
  // from a longer pass would be ranked too.
  st_.rows.fill(kEmptyRootRow);
  st_.alpha[1] = kOpenLow;
}

// The root's window is the value it recorded last. After every root move the caller's yield hook
// runs, and the stop condition is looked at: the hook may have set the flag.
template <bool F>
void RootSearch<F>::recordRootMove(i16 piece, i16 from, i16 target, float v, i16 captured) {
  const int n = st_.rowCount;
  if (n >= kMaxRootMoves) return;
  st_.rows[n] = RootMove{piece, from, target, floorScore(v), captured};
  st_.rowCount = n + 1;
  // The window takes the unrounded value: 2.75 leaves 2 in the row and 2.75 here. The row is
  // already counted, so it survives when lookNow throws.
  st_.alpha[1] = v;
  if (hooks_.yield) hooks_.yield(hooks_.yieldContext);
  stop_.lookNow();
}

// A capture that does not land in the centre block costs a point.
template <bool F>
void RootSearch<F>::searchRootCapture(i16 from, i16 over, i16 target) {
  const Position before = position_;
  // XOR removes the goose only because the callers have checked that over is occupied; on an empty
  // square it would add one.
  position_.geese ^= bit(over);
  position_.fox = target;
  --position_.gooseCount;
  float v;
  if (position_.gooseCount < kFewestGeese) {
    v = decidedScore(1);
  } else {
    // The value is read back from jumpBest[1], so it is seeded for each capture; an earlier
    // capture's result would otherwise still be there.
    st_.jumpBest[1] = kNoMoveScore;
    st_.alpha[2] = kOpenLow;
    st_.beta[2] = kOpenHigh;
    plies_.continueFoxJumpsAtRoot(position_);
    v = st_.jumpBest[1];
  }
  if (kArm[target] != kCentreBlock) v = static_cast<float>(double(v) - 1.0);
  recordRootMove(kFoxCode, from, target, v, over);
  position_ = before;
}

template <bool F>
void RootSearch<F>::searchRootFoxStep(i16 from, i16 target) {
  position_.fox = target;
  const float v = plies_.searchAfterRootStep(position_);
  // Restored before recording, since recordRootMove may throw.
  position_.fox = from;
  recordRootMove(kFoxCode, from, target, v, kNoCapture);
}

template <bool F>
void RootSearch<F>::searchRootGooseMove(i16 from, i16 target) {
  const SquareSet move = bit(from) | bit(target);
  position_.geese ^= move;
  const float v = plies_.searchAfterRootStep(position_);
  position_.geese ^= move;
  recordRootMove(codes_[from], from, target, v, kNoCapture);
}

template <bool F>
bool RootSearch<F>::rootGooseMoveAllowed(i16 code, i16 target) const {
  if (code == settings_.barredGoose &&
      (target == settings_.barredTarget || settings_.barredTarget == kBarAllTargets)) {
    return false;
  }
  if (code == settings_.heldGooseA && settings_.releaseA != kRelease) return false;
  if (code == settings_.heldGooseB && settings_.releaseB != kRelease) return false;
  return true;
}

// The squares in this request's order; the fox's captures in line order before its steps, each
// goose's steps in its shuffled order.
template <bool F>
void RootSearch<F>::searchRootMoves() {
  st_.rowCount = 0;
  // Taken once: it stays right through the loop because each root move is undone before the next.
  const SquareSet occupied = position_.occupied();
  for (int i = 0; i < kSquareCount; ++i) {
    const i16 s = geometry_.squareOrder[i];
    if constexpr (F) {
      if (s != position_.fox) continue;
      const SquareLines& lines = kLineTables.lines[s];
      for (int d = 0; d < lines.count; ++d) {
        const i16 over = lines.over[d];
        const i16 target = lines.land[d];
        if (!has(occupied, over) || has(occupied, target)) continue;
        searchRootCapture(s, over, target);
      }
      if (settings_.jumpsOnly) continue;
      for (const i16 target : geometry_.adjacency[s]) {
        if (target < 0) break;
        if (has(occupied, target)) continue;
        searchRootFoxStep(s, target);
      }
    } else {
      if (!has(position_.geese, s)) continue;
      const i16 code = codes_[s];
      for (const i16 target : geometry_.adjacency[s]) {
        if (target < 0) break;
        if (!rootGooseMoveAllowed(code, target)) continue;
        if (has(occupied, target)) continue;
        searchRootGooseMove(s, target);
      }
    }
  }
}

template <bool F>
void RootSearch<F>::researchCarriedMoves(int movesCarried) {
  st_.rowCount = 0;
  const SquareSet occupied = position_.occupied();
  for (int k = 0; k < movesCarried; ++k) {
    // Recording goes into rows, a separate array, so new rows cannot overwrite carried moves still
    // to be searched.
    const RootMove& carried = st_.carried[k];
    if (carried.from < 0) break;
    if (carried.from == position_.fox && carried.isCapture()) {
      if (has(occupied, carried.captured) && !has(occupied, carried.target)) {
        searchRootCapture(carried.from, carried.captured, carried.target);
      } else {
        // The move is skipped without a row, so rowCount can end below movesCarried.
        diag_.report(internal_error::kCarriedCaptureGone);
      }
    } else if (carried.from == position_.fox) {
      if (!has(occupied, carried.target)) {
        searchRootFoxStep(carried.from, carried.target);
      } else {
        diag_.report(internal_error::kCarriedStepBlocked);
      }
    } else {
      searchRootGooseMove(carried.from, carried.target);
    }
  }
}

template <bool F>
void RootSearch<F>::sortRows() {
  sortByScore(st_.rows);
}

template <bool F>
void RootSearch<F>::carryRows() {
  st_.carried = st_.rows;
}

// The bodies above are visible only here and the header declares these extern, so other units link
// against these two instantiations.
template class RootSearch<true>;
template class RootSearch<false>;

}  // namespace talvorn
