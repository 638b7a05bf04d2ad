// How the positions of one goose count are numbered, and the step and capture geometry as 64-bit
// square sets. A layer holds every placement of the fox and g geese, for each side to move:
// index = fox square * C(32, g) + rank of the geese among the 32 squares the fox leaves free, the
// rank being the set's place in the combinatorial number system (colex order).
#pragma once

#include <array>
#include <cstdint>

#include "talvorn/board.hpp"

namespace talvorn::solve {

using Squares = std::uint64_t;

inline constexpr int kBoardSquares = kSquareCount;
inline constexpr int kOtherSquares = kBoardSquares - 1;

inline constexpr Squares bitOf(int square) {
  return Squares{1} << square;
}
inline constexpr Squares kBoard = (Squares{1} << kBoardSquares) - 1;

struct Binomials {
  std::uint64_t c[kBoardSquares + 1][kBoardSquares + 1] = {};
};

inline constexpr Binomials makeBinomials() {
  Binomials b;
  for (int n = 0; n <= kBoardSquares; ++n) {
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
  return kBoardSquares * placements(geese);
}

// The geese as a set of the 32 squares other than the fox's (squares above it move down one).
inline Squares squeeze(Squares geese, int fox) {
  const Squares below = bitOf(fox) - 1;
  return (geese & below) | ((geese >> (fox + 1)) << fox);
}
inline Squares spread(Squares squeezed, int fox) {
  const Squares below = bitOf(fox) - 1;
  return (squeezed & below) | ((squeezed >> fox) << (fox + 1));
}

inline std::uint64_t rankOf(Squares squeezed) {
  std::uint64_t rank = 0;
  for (int i = 1; squeezed != 0; ++i) {
    rank += kBinomials.c[__builtin_ctzll(squeezed)][i];
    squeezed &= squeezed - 1;
  }
  return rank;
}

inline Squares unrank(std::uint64_t rank, int geese) {
  Squares set = 0;
  int top = kOtherSquares - 1;
  for (int i = geese; i >= 1; --i) {
    while (kBinomials.c[top][i] > rank)
      --top;
    rank -= kBinomials.c[top][i];
    set |= bitOf(top);
    --top;
  }
  return set;
}

// The next set of the same size in colex order.
inline Squares nextPlacement(Squares set) {
  const Squares lowest = set & (~set + 1);
  const Squares ripple = set + lowest;
  return ripple | (((set ^ ripple) >> 2) / lowest);
}

inline std::uint64_t indexOf(int fox, Squares geese, int geeseCount) {
  return static_cast<std::uint64_t>(fox) * placements(geeseCount) + rankOf(squeeze(geese, fox));
}

struct Placement {
  int fox;
  Squares geese;
};

inline Placement placementAt(std::uint64_t index, int geeseCount) {
  const std::uint64_t per = placements(geeseCount);
  const int fox = static_cast<int>(index / per);
  return {fox, spread(unrank(index % per, geeseCount), fox)};
}

struct Jump {
  std::uint8_t over;
  std::uint8_t land;
};

struct Geometry {
  std::array<Squares, kBoardSquares> neighbours{};
  std::array<std::uint8_t, kBoardSquares> jumpCount{};
  std::array<std::array<Jump, 8>, kBoardSquares> jumps{};
};

inline constexpr Geometry makeGeometry() {
  Geometry g;
  for (int s = 0; s < kBoardSquares; ++s) {
    for (int k = 0; k < kAdjacencyCount[s]; ++k)
      g.neighbours[s] |= bitOf(kAdjacencyOrder[s][k]);
    for (const auto& line : kNeighbourLines[s]) {
      if (line[1] == kNoSquare) break;
      g.jumps[s][g.jumpCount[s]++] = {static_cast<std::uint8_t>(line[0]),
                                      static_cast<std::uint8_t>(line[1])};
    }
  }
  return g;
}
inline constexpr Geometry kGeometry = makeGeometry();

// Calls visit(geese) for every set reached by one goose stepping to an empty neighbour. The same
// sets are the geese-to-move positions from which a goose step leads here.
template <class Visit>
inline bool forEachGooseStep(int fox, Squares geese, Visit&& visit) {
  const Squares empty = kBoard & ~geese & ~bitOf(fox);
  for (Squares g = geese; g != 0; g &= g - 1) {
    const int from = __builtin_ctzll(g);
    for (Squares to = kGeometry.neighbours[from] & empty; to != 0; to &= to - 1) {
      if (!visit(geese ^ bitOf(from) ^ (to & (~to + 1)))) return false;
    }
  }
  return true;
}

// Calls visit(square) for every empty neighbour of the fox: its steps, and the squares it stepped
// from to get here.
template <class Visit>
inline bool forEachFoxStep(int fox, Squares geese, Visit&& visit) {
  const Squares empty = kBoard & ~geese & ~bitOf(fox);
  for (Squares to = kGeometry.neighbours[fox] & empty; to != 0; to &= to - 1) {
    if (!visit(__builtin_ctzll(to))) return false;
  }
  return true;
}

inline bool geeseCanMove(int fox, Squares geese) {
  const Squares empty = kBoard & ~geese & ~bitOf(fox);
  for (Squares g = geese; g != 0; g &= g - 1) {
    if ((kGeometry.neighbours[__builtin_ctzll(g)] & empty) != 0) return true;
  }
  return false;
}

// Every capture sequence from the fox's square, each prefix once: visit(fox, geese, count) with
// the position after the last jump. A jump that leaves fewer than `foxWinsBelow` geese ends the
// game there; visit sees it with its count and nothing continues from it.
template <class Visit>
inline void forEachCapture(int fox, Squares geese, int count, int foxWinsBelow, Visit&& visit) {
  const Squares empty = kBoard & ~geese & ~bitOf(fox);
  const auto& jumps = kGeometry.jumps[fox];
  for (int d = 0; d < kGeometry.jumpCount[fox]; ++d) {
    const Jump j = jumps[d];
    if ((geese & bitOf(j.over)) == 0 || (empty & bitOf(j.land)) == 0) continue;
    const Squares after = geese ^ bitOf(j.over);
    visit(static_cast<int>(j.land), after, count - 1);
    if (count - 1 >= foxWinsBelow) forEachCapture(j.land, after, count - 1, foxWinsBelow, visit);
  }
}

}  // namespace talvorn::solve
