#include "search/plies.hpp"

namespace talvorn {

template <bool F>
Plies<F>::Plies(const SearchContext& ctx)
    : settings_(ctx.settings),
      st_(ctx.search),
      diag_(ctx.diagnostics),
      hooks_(ctx.hooks),
      stop_(ctx.stop),
      nextLook_(ctx.stop.firstLook()),
      steps_{},
      stepSets_{},
      stepCount_{} {
  for (int s = 0; s < kSquareCount; ++s) {
    int n = 0;
    while (n < kMaxNeighbours && ctx.geometry.adjacency[s][n] >= 0) {
      steps_[s][n] = static_cast<std::uint8_t>(ctx.geometry.adjacency[s][n]);
      stepSets_[s][n] = bit(ctx.geometry.adjacency[s][n]);
      ++n;
    }
    stepCount_[s] = static_cast<std::uint8_t>(n);
  }
}

// Which neighbour is free is hard to foresee, and a mispredicted branch costs more than the few
// instructions that look at every neighbour: the free ones are listed without a branch each.
template <bool F>
void Plies<F>::listGooseMoves(GooseMoves& moves) const {
  const SquareSet free = position_.empty();
  int n = 0;
  for (SquareSet geese = position_.geese; geese != 0; geese &= geese - 1) {
    const int s = lowestSquare(geese);
    const SquareSet from = bit(s);
    for (int k = 0; k < stepCount_[s]; ++k) {
      const SquareSet target = stepSets_[s][k];
      moves.move[n] = from | target;
      n += (free & target) != 0 ? 1 : 0;
    }
  }
  moves.count = n;
}

// Each of the root's moves hands the position down afresh.
template <bool F>
float Plies<F>::searchAfterRootStep(const Position& position) {
  position_ = position;
  return searchAfterStep<1>();
}

template <bool F>
void Plies<F>::continueFoxJumpsAtRoot(const Position& position) {
  position_ = position;
  continueFoxJumps<1>();
}

template <bool F>
float Plies<F>::evaluateLeaf(float above) {
  if (hooks_.leaf) return evaluateReportedLeaf();
  NoRecord none;
  const float value = F ? evaluateForFox(position_, above, none, reach_)
                        : evaluateForGeese(position_, settings_, above, none, reach_);
  ++diag_.evaluations;
  return value;
}

template <bool F>
float Plies<F>::evaluateGeeseLeaf(const GeeseSideFixed& fixed, float above) {
  if (hooks_.leaf) return evaluateReportedLeaf();
  NoRecord none;
  const float value = evaluateForGeese(fixed, position_, above, none, reach_);
  ++diag_.evaluations;
  return value;
}

// With a leaf hook every value is reported, so every value is made exactly.
template <bool F>
float Plies<F>::evaluateReportedLeaf() {
  NoRecord none;
  const float value = F ? evaluateForFox(position_, kExact, none, reach_)
                        : evaluateForGeese(position_, settings_, kExact, none, reach_);
  ++diag_.evaluations;
  hooks_.leaf(hooks_.leafContext, LeafInfo{position_.fox, position_.geese, value});
  return value;
}

// The inherited bound is copied from the parent before every comparison, so a ply always sees its
// parent's current bound.
template <bool F>
template <int P>
void Plies<F>::takeScore(float v) {
  if constexpr (P % 2 != 0) {
    st_.beta[P] = st_.beta[P - 1];
    if (v > st_.best[P]) {
      st_.best[P] = v;
      st_.alpha[P] = v;
    }
  } else {
    st_.alpha[P] = st_.alpha[P - 1];
    if (v < st_.best[P]) {
      st_.best[P] = v;
      st_.beta[P] = v;
    }
  }
}

// No pass is deeper than 7, so ply 7 always evaluates.
template <bool F>
template <int P>
float Plies<F>::searchAfterStep() {
  if constexpr (P >= kMaxPly) {
    return evaluateLeaf(neededAbove<P>(st_.best[P]));
  } else {
    if (settings_.searchDepth <= P) return evaluateLeaf(neededAbove<P>(st_.best[P]));
    st_.best[P + 1] = startingBest(P + 1);
    st_.alpha[P + 1] = kOpenLow;
    st_.beta[P + 1] = kOpenHigh;
    searchPly<P + 1>();
    return st_.best[P + 1];
  }
}

template <bool F>
template <int P>
void Plies<F>::searchPly() {
  // Every path deeper than this ply passes it, and below it a subtree holds a few thousand leaves
  // at most: looking here answers a stop promptly and costs nothing at the leaves.
  if constexpr (P == kStopLookPly) {
    if (diag_.evaluations >= nextLook_) nextLook_ = stop_.lookAfter(diag_.evaluations);
  }
  if constexpr (foxMovesAt(P)) {
    searchFoxPly<P>();
  } else {
    searchGeesePly<P>();
  }
}

template <bool F>
template <int P>
void Plies<F>::searchFoxPly() {
  const int s = position_.fox;
  const SquareLines& lines = kLineTables.lines[s];
  const SquareSet occupied = position_.occupied();
  bool noMove = true;
  for (int d = 0; d < lines.count; ++d) {
    const int over = lines.over[d];
    const int target = lines.land[d];
    if (!has(occupied, over) || has(occupied, target)) continue;
    noMove = false;
    position_.geese ^= bit(over);
    position_.fox = static_cast<i16>(target);
    --position_.gooseCount;
    float v;
    if (position_.gooseCount < kFewestGeese) {
      v = foxWinScore(P);
    } else {
      st_.jumpBest[P] = startingBest(P);
      st_.alpha[P + 1] = kOpenLow;
      st_.beta[P + 1] = kOpenHigh;
      continueFoxJumps<P>();
      v = st_.jumpBest[P];
    }
    takeScore<P>(v);
    ++position_.gooseCount;
    position_.fox = static_cast<i16>(s);
    position_.geese ^= bit(over);
    if (cutOff<P>()) return;
  }
  for (int k = 0; k < stepCount_[s]; ++k) {
    const int target = steps_[s][k];
    if (has(occupied, target)) continue;
    noMove = false;
    position_.fox = static_cast<i16>(target);
    const float v = searchAfterStep<P>();
    takeScore<P>(v);
    position_.fox = static_cast<i16>(s);
    if (cutOff<P>()) return;
  }
  if (noMove) takeScore<P>(-foxWinScore(P));
}

// Every leaf below a ply of goose moves has the fox where the ply found it and as many geese, so
// what the geese side's evaluation takes from those is read once.
template <bool F>
template <int P>
void Plies<F>::searchGeesePly() {
  if constexpr (!F) {
    if (P >= kMaxPly || settings_.searchDepth <= P) {
      const GeeseSideFixed fixed = geeseSideBelow(position_, settings_);
      scanGooseMoves<P>(
          [this, &fixed] { return evaluateGeeseLeaf(fixed, neededAbove<P>(st_.best[P])); });
      return;
    }
  }
  scanGooseMoves<P>([this] { return searchAfterStep<P>(); });
}

// Geese in ascending square order: every move is undone before the next, so the set taken at
// entry is the set each step of the scan would see. The moves are listed before any is searched.
template <bool F>
template <int P, class Child>
void Plies<F>::scanGooseMoves(const Child& valueAfterMove) {
  GooseMoves moves;
  listGooseMoves(moves);
  for (int m = 0; m < moves.count; ++m) {
    const SquareSet move = moves.move[m];
    position_.geese ^= move;
    const float v = foxCanMove(position_) ? valueAfterMove() : -foxWinScore(P);
    takeScore<P>(v);
    position_.geese ^= move;
    if (cutOff<P>()) return;
  }
}

// The fox ends its capture sequence where it stands.
template <bool F>
template <int P>
void Plies<F>::scoreStopOption() {
  // The stop option's score is kept only when it is better than the sequence's best so far.
  const float above = P % 2 != 0 ? st_.jumpBest[P] : kExact;
  float v;
  if constexpr (P >= kMaxPly) {
    v = evaluateLeaf(above);
  } else {
    if (settings_.searchDepth <= P) {
      v = evaluateLeaf(above);
    } else {
      st_.best[P + 1] = startingBest(P + 1);
      searchPly<P + 1>();
      v = st_.best[P + 1];
    }
  }
  if (better(P, v, st_.jumpBest[P])) st_.jumpBest[P] = v;
}

// Reaching a free slot scores the stop option, and so does finding no further capture: on a
// square with fewer than seven lines and no capture the stop option is scored twice, the second
// time with the window cells the first left behind. A win ends the scan before the free slot.
template <bool F>
template <int P>
void Plies<F>::continueFoxJumps() {
  const int s = position_.fox;
  const SquareLines& lines = kLineTables.lines[s];
  const SquareSet occupied = position_.occupied();
  bool noFurtherCapture = true;
  bool reachedFreeSlot = lines.count < kMaxLines;
  for (int d = 0; d < lines.count; ++d) {
    const int over = lines.over[d];
    const int target = lines.land[d];
    if (!has(occupied, over) || has(occupied, target)) continue;
    noFurtherCapture = false;
    position_.geese ^= bit(over);
    position_.fox = static_cast<i16>(target);
    --position_.gooseCount;
    const bool won = position_.gooseCount < kFewestGeese;
    if (!won) continueFoxJumps<P>();
    ++position_.gooseCount;
    position_.fox = static_cast<i16>(s);
    position_.geese ^= bit(over);
    if (won) {
      if (better(P, foxWinScore(P), st_.jumpBest[P])) st_.jumpBest[P] = foxWinScore(P);
      reachedFreeSlot = false;
      break;
    }
  }
  if (reachedFreeSlot) scoreStopOption<P>();
  if (noFurtherCapture) scoreStopOption<P>();
}

template class Plies<true>;
template class Plies<false>;

}  // namespace talvorn
