// How the positions of one goose count are numbered, with the steps and captures walked on the
// board's square sets and lines (talvorn/square_set.hpp, talvorn/lines.hpp), the same the engine
// uses. A layer holds every placement of the fox and g geese, for each side to move:
// index = fox square * C(32, g) + rank of the geese among the 32 squares the fox leaves free, the
// rank being the set's place in the combinatorial number system (colex order).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "talvorn/board.hpp"
#include "talvorn/lines.hpp"
#include "talvorn/square_set.hpp"

namespace talvorn::solve {

inline constexpr int kOtherSquares = kSquareCount - 1;

struct Binomials {
  std::uint64_t c[kSquareCount + 1][kSquareCount + 1] = {};
};

inline constexpr Binomials makeBinomials() {
  Binomials b;
  for (int n = 0; n <= kSquareCount; ++n) {
    b.c[n][0] = 1;
    for (int k = 1; k <= n; ++k)
      b.c[n][k] = b.c[n - 1][k - 1] + (k <= n - 1 ? b.c[n - 1][k] : 0);
  }
  return b;
}
inline constexpr Binomials kBinomials = makeBinomials();

inline constexpr std::uint64_t choose(int n, int k) {
  return (k < 0 || k > n) ? 0 : kBinomials.c[n][k];
}

// Geese placements for one fox square.
inline constexpr std::uint64_t placements(int geese) {
  return choose(kOtherSquares, geese);
}
// Positions of one side to move.
inline constexpr std::uint64_t sidePositions(int geese) {
  return kSquareCount * placements(geese);
}

// The geese as a set of the 32 squares other than the fox's (squares above it move down one).
inline SquareSet squeeze(SquareSet geese, int fox) {
  const SquareSet below = bit(fox) - 1;
  return (geese & below) | ((geese >> (fox + 1)) << fox);
}
inline SquareSet spread(SquareSet squeezed, int fox) {
  const SquareSet below = bit(fox) - 1;
  return (squeezed & below) | ((squeezed >> fox) << (fox + 1));
}

inline std::uint64_t rankOf(SquareSet squeezed) {
  std::uint64_t rank = 0;
  for (int i = 1; squeezed != 0; ++i) {
    rank += kBinomials.c[lowestSquare(squeezed)][i];
    squeezed &= squeezed - 1;
  }
  return rank;
}

inline SquareSet unrank(std::uint64_t rank, int geese) {
  SquareSet set = 0;
  int top = kOtherSquares - 1;
  for (int i = geese; i >= 1; --i) {
    while (kBinomials.c[top][i] > rank)
      --top;
    rank -= kBinomials.c[top][i];
    set |= bit(top);
    --top;
  }
  return set;
}

// The next set of the same size in colex order.
inline SquareSet nextPlacement(SquareSet set) {
  const SquareSet lowest = set & (~set + 1);
  const SquareSet ripple = set + lowest;
  return ripple | (((set ^ ripple) >> 2) / lowest);
}

inline std::uint64_t indexOf(int fox, SquareSet geese, int geeseCount) {
  return static_cast<std::uint64_t>(fox) * placements(geeseCount) + rankOf(squeeze(geese, fox));
}

struct Placement {
  int fox;
  SquareSet geese;
};

inline Placement placementAt(std::uint64_t index, int geeseCount) {
  const std::uint64_t per = placements(geeseCount);
  const int fox = static_cast<int>(index / per);
  return {fox, spread(unrank(index % per, geeseCount), fox)};
}

// Calls visit(geese) for every set reached by one goose stepping to an empty neighbour. The same
// sets are the geese-to-move positions from which a goose step leads here.
template <class Visit>
inline bool forEachGooseStep(int fox, SquareSet geese, Visit&& visit) {
  const SquareSet empty = kAllSquares & ~geese & ~bit(fox);
  for (SquareSet g = geese; g != 0; g &= g - 1) {
    const int from = lowestSquare(g);
    for (SquareSet to = kLineTables.neighbours[from] & empty; to != 0; to &= to - 1) {
      if (!visit(geese ^ bit(from) ^ (to & (~to + 1)))) return false;
    }
  }
  return true;
}

// Calls visit(square) for every empty neighbour of the fox: its steps, and the squares it stepped
// from to get here.
template <class Visit>
inline bool forEachFoxStep(int fox, SquareSet geese, Visit&& visit) {
  const SquareSet empty = kAllSquares & ~geese & ~bit(fox);
  for (SquareSet to = kLineTables.neighbours[fox] & empty; to != 0; to &= to - 1) {
    if (!visit(lowestSquare(to))) return false;
  }
  return true;
}

// The geese's steps: each is a goose and an empty neighbour of it, so there are at most
// 8 * min(geese, empty squares) <= 128 of them, which a byte holds.
inline int gooseStepCount(int fox, SquareSet geese) {
  const SquareSet empty = kAllSquares & ~geese & ~bit(fox);
  int steps = 0;
  for (SquareSet g = geese; g != 0; g &= g - 1)
    steps += std::popcount(kLineTables.neighbours[lowestSquare(g)] & empty);
  return steps;
}

inline int foxStepCount(int fox, SquareSet geese) {
  return std::popcount(kLineTables.neighbours[fox] & kAllSquares & ~geese);
}

inline bool geeseCanMove(int fox, SquareSet geese) {
  const SquareSet empty = kAllSquares & ~geese & ~bit(fox);
  for (SquareSet g = geese; g != 0; g &= g - 1) {
    if ((kLineTables.neighbours[lowestSquare(g)] & empty) != 0) return true;
  }
  return false;
}

// Every capture sequence from the fox's square, each prefix once: visit(fox, geese, count) with
// the position after the last jump. A jump that leaves fewer than `foxWinsBelow` geese ends the
// game there; visit sees it with its count and nothing continues from it.
template <class Visit>
inline void forEachCapture(int fox, SquareSet geese, int count, int foxWinsBelow, Visit&& visit) {
  const SquareSet empty = kAllSquares & ~geese & ~bit(fox);
  const SquareLines& lines = kLineTables.lines[fox];
  for (int d = 0; d < lines.count; ++d) {
    const int over = lines.over[d];
    const int land = lines.land[d];
    if ((geese & bit(over)) == 0 || (empty & bit(land)) == 0) continue;
    const SquareSet after = geese ^ bit(over);
    visit(land, after, count - 1);
    if (count - 1 >= foxWinsBelow) forEachCapture(land, after, count - 1, foxWinsBelow, visit);
  }
}

}  // namespace talvorn::solve
