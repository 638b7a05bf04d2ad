#include "search/fast_plies.hpp"

namespace talvorn {

template <bool F>
FastPlies<F>::FastPlies(const SearchContext& ctx)
    : pos_(ctx.position),
      settings_(ctx.settings),
      st_(ctx.search),
      diag_(ctx.diagnostics),
      hooks_(ctx.hooks),
      steps_{},
      stepCount_{} {
  for (int s = 0; s < kSquareCount; ++s) {
    int n = 0;
    while (n < 8 && ctx.geometry.AdjacencyTable[s][n] >= 0) {
      steps_[s][n] = static_cast<std::uint8_t>(ctx.geometry.AdjacencyTable[s][n]);
      ++n;
    }
    stepCount_[s] = static_cast<std::uint8_t>(n);
  }
}

// The root moves on the board array; each of its moves hands the position down afresh.
template <bool F>
void FastPlies<F>::Load() {
  board_ = fast::FromPosition(pos_);
}

template <bool F>
float FastPlies<F>::SearchAfterRootStep() {
  Load();
  return SearchAfterStep<1>();
}

template <bool F>
void FastPlies<F>::ContinueFoxJumpsAtRoot() {
  Load();
  ContinueFoxJumps<1>();
}

// With a leaf hook every value is reported, so every value is made exactly.
template <bool F>
float FastPlies<F>::Evaluate(float above) {
  if (hooks_.leaf) above = fast::kExact;
  const float value =
      F ? fast::EvaluateForFox(board_, above) : fast::EvaluateForGeese(board_, settings_, above);
  ++diag_.evaluations;
  if (hooks_.leaf) hooks_.leaf(hooks_.leafContext, LeafInfo{board_.fox, board_.geese, value});
  return value;
}

// The inherited bound is copied from the parent before every comparison, so a ply always sees its
// parent's current bound.
template <bool F>
template <int P>
void FastPlies<F>::TakeScore(float v) {
  if constexpr (P % 2 != 0) {
    st_.PlyBeta[P] = st_.PlyBeta[P - 1];
    if (v > st_.PlyBest[P]) {
      st_.PlyBest[P] = v;
      st_.PlyAlpha[P] = v;
    }
  } else {
    st_.PlyAlpha[P] = st_.PlyAlpha[P - 1];
    if (v < st_.PlyBest[P]) {
      st_.PlyBest[P] = v;
      st_.PlyBeta[P] = v;
    }
  }
}

// No pass is deeper than 7, so ply 7 always evaluates.
template <bool F>
template <int P>
float FastPlies<F>::SearchAfterStep() {
  if constexpr (P >= kMaxPly) {
    return Evaluate(NeededAbove<P>(st_.PlyBest[P]));
  } else {
    if (settings_.SearchDepth <= P) return Evaluate(NeededAbove<P>(st_.PlyBest[P]));
    st_.PlyBest[P + 1] = StartingBest(P + 1);
    st_.PlyAlpha[P + 1] = kOpenLow;
    st_.PlyBeta[P + 1] = kOpenHigh;
    SearchPly<P + 1>();
    return st_.PlyBest[P + 1];
  }
}

template <bool F>
template <int P>
void FastPlies<F>::SearchPly() {
  if constexpr (FoxMovesAt(P)) {
    SearchFoxPly<P>();
  } else {
    SearchGeesePly<P>();
  }
}

template <bool F>
template <int P>
void FastPlies<F>::SearchFoxPly() {
  const int s = board_.fox;
  const SquareLines& lines = kLineTables.lines[s];
  const SquareSet occupied = board_.occupied();
  bool noMove = true;
  for (int d = 0; d < lines.count; ++d) {
    const int over = lines.over[d];
    const int target = lines.land[d];
    if (!Has(occupied, over) || Has(occupied, target)) continue;
    noMove = false;
    board_.geese ^= Bit(over);
    board_.fox = static_cast<i16>(target);
    --board_.gooseCount;
    float v;
    if (board_.gooseCount < kFewestGeese) {
      v = FoxWinScore(P);
    } else {
      st_.JumpBest[P] = StartingBest(P);
      st_.PlyAlpha[P + 1] = kOpenLow;
      st_.PlyBeta[P + 1] = kOpenHigh;
      ContinueFoxJumps<P>();
      v = st_.JumpBest[P];
    }
    TakeScore<P>(v);
    ++board_.gooseCount;
    board_.fox = static_cast<i16>(s);
    board_.geese ^= Bit(over);
    if (CutOff<P>()) return;
  }
  for (int k = 0; k < stepCount_[s]; ++k) {
    const int target = steps_[s][k];
    if (Has(occupied, target)) continue;
    noMove = false;
    board_.fox = static_cast<i16>(target);
    const float v = SearchAfterStep<P>();
    TakeScore<P>(v);
    board_.fox = static_cast<i16>(s);
    if (CutOff<P>()) return;
  }
  if (noMove) TakeScore<P>(-FoxWinScore(P));
}

// Geese in ascending square order: every move is undone before the next, so the set taken at
// entry is the set each step of the scan would see.
template <bool F>
template <int P>
void FastPlies<F>::SearchGeesePly() {
  const SquareSet occupied = board_.occupied();
  for (SquareSet geese = board_.geese; geese != 0; geese &= geese - 1) {
    const int s = LowestSquare(geese);
    for (int k = 0; k < stepCount_[s]; ++k) {
      const int target = steps_[s][k];
      if (Has(occupied, target)) continue;
      const SquareSet move = Bit(s) | Bit(target);
      board_.geese ^= move;
      const float v = fast::FoxCanMove(board_) ? SearchAfterStep<P>() : -FoxWinScore(P);
      TakeScore<P>(v);
      board_.geese ^= move;
      if (CutOff<P>()) return;
    }
  }
}

// The fox ends its capture sequence where it stands.
template <bool F>
template <int P>
void FastPlies<F>::ScoreStopOption() {
  // The stop option's score is kept only when it is better than the sequence's best so far.
  const float above = P % 2 != 0 ? st_.JumpBest[P] : fast::kExact;
  float v;
  if constexpr (P >= kMaxPly) {
    v = Evaluate(above);
  } else {
    if (settings_.SearchDepth <= P) {
      v = Evaluate(above);
    } else {
      st_.PlyBest[P + 1] = StartingBest(P + 1);
      SearchPly<P + 1>();
      v = st_.PlyBest[P + 1];
    }
  }
  if (Better(P, v, st_.JumpBest[P])) st_.JumpBest[P] = v;
}

// Reaching a free slot scores the stop option, and so does finding no further capture: on a
// square with fewer than seven lines and no capture the stop option is scored twice, the second
// time with the window cells the first left behind. A win ends the scan before the free slot.
template <bool F>
template <int P>
void FastPlies<F>::ContinueFoxJumps() {
  const int s = board_.fox;
  const SquareLines& lines = kLineTables.lines[s];
  const SquareSet occupied = board_.occupied();
  bool noFurtherCapture = true;
  bool reachedFreeSlot = lines.count < 7;
  for (int d = 0; d < lines.count; ++d) {
    const int over = lines.over[d];
    const int target = lines.land[d];
    if (!Has(occupied, over) || Has(occupied, target)) continue;
    noFurtherCapture = false;
    board_.geese ^= Bit(over);
    board_.fox = static_cast<i16>(target);
    --board_.gooseCount;
    const bool won = board_.gooseCount < kFewestGeese;
    if (!won) ContinueFoxJumps<P>();
    ++board_.gooseCount;
    board_.fox = static_cast<i16>(s);
    board_.geese ^= Bit(over);
    if (won) {
      if (Better(P, FoxWinScore(P), st_.JumpBest[P])) st_.JumpBest[P] = FoxWinScore(P);
      reachedFreeSlot = false;
      break;
    }
  }
  if (reachedFreeSlot) ScoreStopOption<P>();
  if (noFurtherCapture) ScoreStopOption<P>();
}

template class FastPlies<true>;
template class FastPlies<false>;

}  // namespace talvorn
