// The checker's own moves on sets of squares (bit s for square s), derived here from the board's
// written geometry (talvorn/board.hpp), the same the host rules read, under any of the rules
// (talvorn/game/rules.hpp). The solver generates its moves with code of its own; the two meet
// only in the rules, so a fault in either shows up as a disagreement between the tables and the
// check.
#pragma once

#include <bit>
#include <cstdint>

#include "talvorn/board.hpp"
#include "talvorn/game/rules.hpp"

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

// Whether a piece may step from `from` to its neighbour `to` under the rules, read off the
// board's written rows and columns: along a line the rules draw, and for a goose not away from
// row 1 when the rules forbid it.
constexpr bool mayStep(const game::Rules& rules, bool goose, int from, int to) {
  const bool diagonal =
      kSquareRow[from] != kSquareRow[to] && kSquareColumn[from] != kSquareColumn[to];
  if (rules.lines == game::BoardLines::Orthogonal && diagonal) return false;
  return !goose || rules.gooseSteps != game::GooseSteps::NeverBackward ||
         kSquareRow[to] <= kSquareRow[from];
}

// The moves of both sides under one set of rules, as sets of squares and lines of three.
class Moves {
 public:
  // Jumps keep the board's written order, so capture sequences come in the order the host rules
  // list them.
  constexpr explicit Moves(const game::Rules& rules)
      : captures_(rules.captures), foxWinsBelow_(rules.foxWinsBelow) {
    for (int s = 0; s < kSquareCount; ++s) {
      for (int k = 0; k < kAdjacencyCount[s]; ++k) {
        const int to = kAdjacencyOrder[s][k];
        if (mayStep(rules, false, s, to)) foxSteps_[s] |= square(to);
        if (mayStep(rules, true, s, to)) gooseSteps_[s] |= square(to);
      }
      // A line of three is straight, so its first step says whether the rules draw it.
      for (int d = 0; d < kMaxLines && kNeighbourLines[s][d][1] >= 0; ++d) {
        if (!mayStep(rules, false, s, kNeighbourLines[s][d][0])) continue;
        jumps_[s][jumpCount_[s]++] = {static_cast<std::uint8_t>(kNeighbourLines[s][d][0]),
                                      static_cast<std::uint8_t>(kNeighbourLines[s][d][1])};
      }
    }
  }

  int foxWinsBelow() const { return foxWinsBelow_; }

  // visit(after) for every goose step: the geese after it, the fox where it stands.
  template <class Visit>
  void forGooseSteps(int fox, Set geese, Visit&& visit) const {
    const Set empty = emptySquares(fox, geese);
    for (Set left = geese; left != 0; left &= left - 1) {
      const int from = std::countr_zero(left);
      const Set moved = geese ^ square(from);
      for (Set to = gooseSteps_[from] & empty; to != 0; to &= to - 1)
        visit(moved | (to & (~to + 1)));
    }
  }

  // The fox's whole turns: capture(land, after, left) for every capture sequence, once for each
  // point where the rules let the fox stop (where it lands, the geese left and how many), then
  // step(to) for every step, unless a capture is open and the rules make the fox take it. A
  // jump that leaves fewer than the rules' threshold of geese ends the game, so nothing goes on
  // from it.
  template <class Capture, class Step>
  void forFoxTurns(int fox, Set geese, int count, Capture&& capture, Step&& step) const {
    const bool captured = forCaptures(fox, geese, count, capture);
    if (captured && captures_ != game::Captures::Optional) return;
    for (Set to = foxSteps_[fox] & emptySquares(fox, geese); to != 0; to &= to - 1)
      step(std::countr_zero(to));
  }

 private:
  bool canJump(int fox, Set geese) const {
    const Set empty = emptySquares(fox, geese);
    for (int d = 0; d < jumpCount_[fox]; ++d) {
      const Jump jump = jumps_[fox][d];
      if ((geese & square(jump.over)) != 0 && (empty & square(jump.land)) != 0) return true;
    }
    return false;
  }

  // Whether any jump was open.
  template <class Capture>
  bool forCaptures(int fox, Set geese, int count, Capture& capture) const {
    const Set empty = emptySquares(fox, geese);
    bool any = false;
    for (int d = 0; d < jumpCount_[fox]; ++d) {
      const Jump jump = jumps_[fox][d];
      if ((geese & square(jump.over)) == 0 || (empty & square(jump.land)) == 0) continue;
      any = true;
      const Set after = geese ^ square(jump.over);
      const int left = count - 1;
      const bool goesOn = left >= foxWinsBelow_;
      if (!goesOn || captures_ != game::Captures::ToTheEnd || !canJump(jump.land, after))
        capture(int{jump.land}, after, left);
      if (goesOn) forCaptures(jump.land, after, left, capture);
    }
    return any;
  }

  static constexpr Set emptySquares(int fox, Set geese) { return kBoard & ~geese & ~square(fox); }

  game::Captures captures_;
  int foxWinsBelow_;
  Set foxSteps_[kSquareCount] = {};
  Set gooseSteps_[kSquareCount] = {};
  Jump jumps_[kSquareCount][kMaxLines] = {};
  int jumpCount_[kSquareCount] = {};
};

// The most steps one side can have: every square's every neighbour.
constexpr int countSteps() {
  int steps = 0;
  for (int s = 0; s < kSquareCount; ++s)
    steps += kAdjacencyCount[s];
  return steps;
}
inline constexpr int kMostSteps = countSteps();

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
