// How the positions of one goose count are numbered, with the steps and captures the rules allow
// walked on the board's square sets and lines (talvorn/square_set.hpp, talvorn/lines.hpp), the
// same the engine uses. A layer holds every placement of the fox and g geese, for each side to
// move: index = fox square * C(32, g) + rank of the geese among the 32 squares the fox leaves free,
// the rank being the set's place in the combinatorial number system (colex order).
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "talvorn/board.hpp"
#include "talvorn/game/rules.hpp"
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

// The steps and capture lines the rules allow, as square sets, made once from the game layer's
// rules (game::stepAllowed), so that the tables and the game never differ on what a move is. A
// goose that may not step backward cannot undo its step, so the squares it may step to and the
// squares it may have come from are kept apart.
struct Moves {
  std::array<SquareSet, kSquareCount> gooseTo{};
  std::array<SquareSet, kSquareCount> gooseFrom{};
  std::array<SquareSet, kSquareCount> foxTo{};  // a fox's steps are their own reverse
  std::array<SquareLines, kSquareCount> lines{};
  bool mustCapture = false;  // an open capture leaves the fox no step
  bool toTheEnd = false;     // a capture sequence stops only where no capture is open
  int foxWinsBelow = kFewestGeese;

  explicit Moves(const game::Rules& rules)
      : mustCapture(rules.captures != game::Captures::Optional),
        toTheEnd(rules.captures == game::Captures::ToTheEnd),
        foxWinsBelow(rules.foxWinsBelow) {
    for (int from = 0; from < kSquareCount; ++from) {
      for (SquareSet n = kLineTables.neighbours[from]; n != 0; n &= n - 1) {
        const int to = lowestSquare(n);
        if (game::stepAllowed(rules, game::Piece::Goose, from, to)) {
          gooseTo[static_cast<std::size_t>(from)] |= bit(to);
          gooseFrom[static_cast<std::size_t>(to)] |= bit(from);
        }
        if (game::stepAllowed(rules, game::Piece::Fox, from, to))
          foxTo[static_cast<std::size_t>(from)] |= bit(to);
      }
      // A line of three is straight: its first step says whether the rules draw it.
      const SquareLines& all = kLineTables.lines[from];
      SquareLines& kept = lines[static_cast<std::size_t>(from)];
      for (int d = 0; d < all.count; ++d) {
        if (!game::stepAllowed(rules, game::Piece::Fox, from, all.over[d])) continue;
        kept.over[kept.count] = all.over[d];
        kept.land[kept.count] = all.land[d];
        ++kept.count;
      }
    }
  }

  static SquareSet empty(int fox, SquareSet geese) { return kAllSquares & ~geese & ~bit(fox); }

  bool captureOpen(int fox, SquareSet geese) const {
    const SquareSet free = empty(fox, geese);
    const SquareLines& l = lines[static_cast<std::size_t>(fox)];
    for (int d = 0; d < l.count; ++d) {
      if ((geese & bit(l.over[d])) != 0 && (free & bit(l.land[d])) != 0) return true;
    }
    return false;
  }
  // Whether the fox to move may step at all: not while a capture is open when it must capture.
  bool foxMayStep(int fox, SquareSet geese) const {
    return !mustCapture || !captureOpen(fox, geese);
  }

  // Calls visit(geese) for every set reached by one goose stepping to an empty square it may
  // step to; false from visit stops.
  template <class Visit>
  bool forEachGooseStep(int fox, SquareSet geese, Visit&& visit) const {
    return gooseSteps(gooseTo, fox, geese, visit);
  }
  // The same backward: every set of geese, to move, from which one goose step leads here.
  template <class Visit>
  bool forEachGooseStepBack(int fox, SquareSet geese, Visit&& visit) const {
    return gooseSteps(gooseFrom, fox, geese, visit);
  }

  // Calls visit(square) for every square the fox to move may step to.
  template <class Visit>
  void forEachFoxStep(int fox, SquareSet geese, Visit&& visit) const {
    if (!foxMayStep(fox, geese)) return;
    for (SquareSet to = foxNeighbours(fox, geese); to != 0; to &= to - 1)
      visit(lowestSquare(to));
  }
  // The same backward: every square from which the fox, to move, may have stepped here.
  template <class Visit>
  void forEachFoxStepBack(int fox, SquareSet geese, Visit&& visit) const {
    for (SquareSet from = foxNeighbours(fox, geese); from != 0; from &= from - 1) {
      if (foxMayStep(lowestSquare(from), geese)) visit(lowestSquare(from));
    }
  }

  // The geese's steps: each is a goose and an empty neighbour of it, so there are at most
  // 8 * min(geese, empty squares) <= 128 of them, which a byte holds.
  int gooseStepCount(int fox, SquareSet geese) const {
    const SquareSet free = empty(fox, geese);
    int steps = 0;
    for (SquareSet g = geese; g != 0; g &= g - 1)
      steps += std::popcount(gooseTo[static_cast<std::size_t>(lowestSquare(g))] & free);
    return steps;
  }
  // The fox's steps it may take.
  int foxStepCount(int fox, SquareSet geese) const {
    return foxMayStep(fox, geese) ? std::popcount(foxNeighbours(fox, geese)) : 0;
  }
  bool geeseCanMove(int fox, SquareSet geese) const {
    const SquareSet free = empty(fox, geese);
    for (SquareSet g = geese; g != 0; g &= g - 1) {
      if ((gooseTo[static_cast<std::size_t>(lowestSquare(g))] & free) != 0) return true;
    }
    return false;
  }

  // Every capture sequence from the fox's square where the fox may stop it, each once:
  // visit(fox, geese, count) with the position after the last jump. A jump that leaves fewer
  // than the threshold's geese ends the game there; visit sees it with its count and nothing
  // continues from it.
  template <class Visit>
  void forEachCapture(int fox, SquareSet geese, int count, Visit&& visit) const {
    const SquareSet free = empty(fox, geese);
    const SquareLines& l = lines[static_cast<std::size_t>(fox)];
    for (int d = 0; d < l.count; ++d) {
      const int over = l.over[d];
      const int land = l.land[d];
      if ((geese & bit(over)) == 0 || (free & bit(land)) == 0) continue;
      const SquareSet after = geese ^ bit(over);
      const bool ends = count - 1 < foxWinsBelow;
      const bool goesOn = !ends && captureOpen(land, after);
      if (!toTheEnd || !goesOn) visit(land, after, count - 1);
      if (goesOn) forEachCapture(land, after, count - 1, visit);
    }
  }

 private:
  SquareSet foxNeighbours(int fox, SquareSet geese) const {
    return foxTo[static_cast<std::size_t>(fox)] & empty(fox, geese);
  }

  template <class Visit>
  static bool gooseSteps(const std::array<SquareSet, kSquareCount>& table, int fox, SquareSet geese,
                         Visit& visit) {
    const SquareSet free = empty(fox, geese);
    for (SquareSet g = geese; g != 0; g &= g - 1) {
      const int from = lowestSquare(g);
      for (SquareSet to = table[static_cast<std::size_t>(from)] & free; to != 0; to &= to - 1) {
        if (!visit(geese ^ bit(from) ^ (to & (~to + 1)))) return false;
      }
    }
    return true;
  }
};

}  // namespace talvorn::solve
