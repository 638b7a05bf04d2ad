// The checker's own moves on sets of squares (bit s for square s), derived here from the board's
// written geometry (talvorn/board.hpp), the same the host rules read. The solver generates its
// moves with code of its own; the two meet only in the rules, so a fault in either shows up as a
// disagreement between the tables and the check.
#pragma once

#include <bit>
#include <cstdint>

#include "talvorn/board.hpp"

namespace talvorn::solve::check {

using Set = std::uint64_t;

inline constexpr Set kBoard = (Set{1} << kSquareCount) - 1;

constexpr Set square(int s) {
  return Set{1} << s;
}

struct Jump {
  std::uint8_t over = 0;
  std::uint8_t land = 0;
};

struct Geometry {
  Set neighbours[kSquareCount] = {};
  Jump jumps[kSquareCount][kMaxLines] = {};
  int jumpCount[kSquareCount] = {};
};

// Jumps keep the board's written order, so capture sequences come in the order the host rules
// list them.
constexpr Geometry makeGeometry() {
  Geometry g;
  for (int s = 0; s < kSquareCount; ++s) {
    for (int k = 0; k < kAdjacencyCount[s]; ++k)
      g.neighbours[s] |= square(kAdjacencyOrder[s][k]);
    for (int d = 0; d < kMaxLines && kNeighbourLines[s][d][1] >= 0; ++d) {
      g.jumps[s][g.jumpCount[s]++] = {static_cast<std::uint8_t>(kNeighbourLines[s][d][0]),
                                      static_cast<std::uint8_t>(kNeighbourLines[s][d][1])};
    }
  }
  return g;
}

inline constexpr Geometry kGeometry = makeGeometry();

// The most steps one side can have: every square's every neighbour.
constexpr int countSteps() {
  int steps = 0;
  for (int s = 0; s < kSquareCount; ++s)
    steps += kAdjacencyCount[s];
  return steps;
}
inline constexpr int kMostSteps = countSteps();

inline Set emptySquares(int fox, Set geese) {
  return kBoard & ~geese & ~square(fox);
}

// visit(after) for every goose step: the geese after it, the fox where it stands.
template <class Visit>
inline void forGooseSteps(int fox, Set geese, Visit&& visit) {
  const Set empty = emptySquares(fox, geese);
  for (Set left = geese; left != 0; left &= left - 1) {
    const int from = std::countr_zero(left);
    const Set moved = geese ^ square(from);
    for (Set to = kGeometry.neighbours[from] & empty; to != 0; to &= to - 1)
      visit(moved | (to & (~to + 1)));
  }
}

// visit(to) for every fox step.
template <class Visit>
inline void forFoxSteps(int fox, Set geese, Visit&& visit) {
  for (Set to = kGeometry.neighbours[fox] & emptySquares(fox, geese); to != 0; to &= to - 1)
    visit(std::countr_zero(to));
}

// visit(land, after, left) for every capture sequence, once for each point where the fox may stop:
// where the fox lands, the geese left and how many. A jump that leaves fewer than `foxWinsBelow`
// geese ends the game, so nothing goes on from it.
template <class Visit>
inline void forFoxCaptures(int fox, Set geese, int count, int foxWinsBelow, Visit&& visit) {
  const Set empty = emptySquares(fox, geese);
  for (int d = 0; d < kGeometry.jumpCount[fox]; ++d) {
    const Jump jump = kGeometry.jumps[fox][d];
    if ((geese & square(jump.over)) == 0 || (empty & square(jump.land)) == 0) continue;
    const Set after = geese ^ square(jump.over);
    visit(int{jump.land}, after, count - 1);
    if (count - 1 >= foxWinsBelow) forFoxCaptures(jump.land, after, count - 1, foxWinsBelow, visit);
  }
}

// The placements of `count` geese on the 32 squares the fox leaves free, in colex order: the set
// of the 32 squares as a number, its squares above the fox's moved up one to make room for it.
constexpr Set besideFox(Set free32, int fox) {
  const Set below = square(fox) - 1;
  return (free32 & below) | ((free32 & ~below) << 1);
}

// The next set of as many squares in colex order (the next larger number with as many bits).
constexpr Set nextSameSize(Set set) {
  const Set lowest = set & (~set + 1);
  const Set ripple = set + lowest;
  return ripple | (((set ^ ripple) >> 2) >> std::countr_zero(set));
}

inline constexpr int kFreeSquares = kSquareCount - 1;

struct Pascal {
  std::uint64_t row[kSquareCount + 1][kSquareCount + 1] = {};
};

constexpr Pascal makePascal() {
  Pascal p;
  for (int n = 0; n <= kSquareCount; ++n) {
    p.row[n][0] = 1;
    for (int k = 1; k <= n; ++k)
      p.row[n][k] = p.row[n - 1][k - 1] + p.row[n - 1][k];
  }
  return p;
}

inline constexpr Pascal kPascal = makePascal();

constexpr std::uint64_t binomial(int n, int k) {
  return k < 0 || k > n ? 0 : kPascal.row[n][k];
}

// The set of `count` of the 32 free squares that comes `place`-th in colex order (from 0): where
// a share of the walk starts.
constexpr Set colexSet(std::uint64_t place, int count) {
  Set set = 0;
  int top = kFreeSquares - 1;
  for (int i = count; i >= 1; --i) {
    while (binomial(top, i) > place)
      --top;
    place -= binomial(top, i);
    set |= square(top);
    --top;
  }
  return set;
}

}  // namespace talvorn::solve::check
