// The terms of the static evaluation, each on the engine's position (the geese's set and the
// fox's square).
#pragma once

#include <cmath>
#include <cstdint>

#include "board/lines.hpp"
#include "core/types.hpp"
#include "eval/compiled_patterns.hpp"
#include "eval/weights.hpp"

namespace talvorn {

// A line can open a capture only when its adjacent square is taken, and the fox has few such lines:
// each is looked at once, its landing square read from the table.
inline int countFoxJumps(const Position& p) {
  const SquareSet occupied = p.occupied();
  const std::uint8_t* landing = kLineTables.landingBeyond[p.fox];
  int count = 0;
  for (SquareSet overs = kLineTables.overs[p.fox] & occupied; overs != 0; overs &= overs - 1)
    count += has(occupied, landing[lowestSquare(overs)]) ? 0 : 1;
  return count;
}

inline int countFoxSteps(const Position& p) {
  return countSquares(kLineTables.neighbours[p.fox] & p.empty());
}

// Without a step every adjacent square is taken, so a line is open exactly when its landing
// square is empty: one test stands for "steps + jumps is not 0".
inline bool foxCanMove(const Position& p) {
  return (kLineTables.stepsAndLandings[p.fox] & ~p.occupied()) != 0;
}

// Only the lowest-numbered goose is looked at.
inline int countGooseNeighbours(const Position& p) {
  if (p.geese == 0) return 0;
  return countSquares(kLineTables.neighbours[lowestSquare(p.geese)] & p.geese);
}

// The number of squares the fox could reach by steps onto empty squares and jumps over any piece
// onto empty squares if the geese stood still; the fox's own square stays occupied. The fill runs
// the steps to a standstill, then adds the jumps from everything found, and repeats while the
// jumps find something new: far fewer jump rounds than step rounds. Most often every empty square
// is reached, and then nothing more can be found. Hardly any fill stops within four steps, so
// those run without a test. `region` gets the cells reached with the fox's own.
inline int fillReach(const Position& p, SquareSet& region) {
  const SquareSet occupied = grid::toCells(p.occupied());
  const SquareSet empty = grid::kBoardCells & ~occupied;
  const SquareSet fox = grid::cellOf(p.fox);
  const int allEmpty = kSquareCount - 1 - p.gooseCount;
  SquareSet unreached = empty;
  SquareSet frontier = fox;
  for (int i = 0; i < 4; ++i) {
    frontier = grid::stepsFrom(frontier) & unreached;
    unreached ^= frontier;
  }
  for (;;) {
    while (frontier != 0) {
      if (unreached == 0) break;
      frontier = grid::stepsFrom(frontier) & unreached;
      unreached ^= frontier;
    }
    if (unreached == 0) {
      region = empty | fox;
      return allEmpty;
    }
    frontier = grid::jumpsFrom(fox | (empty ^ unreached), occupied) & unreached;
    if (frontier == 0) {
      region = (empty ^ unreached) | fox;
      return countSquares(empty ^ unreached);
    }
    unreached ^= frontier;
  }
}

inline int countReachableSquares(const Position& p) {
  SquareSet region;
  return fillReach(p, region);
}

// With the geese standing still, the fox reaches from any square of its region exactly the rest
// of that region: each path into the region runs back out of it (steps and jumps over geese turn
// round; a jump over the fox's old square is a step through it, now empty), so the count stays
// while the fox moves within the region, as every step of the fox does.
//
// A search meets the same geese again and again, the same goose moves made in another order, so
// the regions filled are kept in a table by the geese's set, one to a slot, besides the last one.
class ReachMemo {
 public:
  int operator()(const Position& p) {
    if (p.geese != last_.geese || (last_.region & grid::cellOf(p.fox)) == 0) recall(p);
    return last_.count;
  }

 private:
  static constexpr int kSlotBits = 10;

  struct Region {
    SquareSet geese = ~SquareSet{0};  // no position's geese
    SquareSet region = 0;             // in cells, the fox's square among them
    int count = 0;
  };

  // 2^64 over the golden ratio: the top bits of the product spread sets that differ in a square
  // or two over different slots.
  static constexpr SquareSet kSpread = 0x9E3779B97F4A7C15u;
  static int slotOf(SquareSet geese) {
    return static_cast<int>((geese * kSpread) >> (64 - kSlotBits));
  }

  void recall(const Position& p) {
    Region& kept = kept_[slotOf(p.geese)];
    if (p.geese != kept.geese || (kept.region & grid::cellOf(p.fox)) == 0) refill(p, kept);
    last_ = kept;
  }

  // Out of line: the evaluations that find their region again stay short.
  [[gnu::noinline]] static void refill(const Position& p, Region& kept) {
    kept.geese = p.geese;
    kept.count = fillReach(p, kept.region);
  }

  Region last_;
  Region kept_[1 << kSlotBits];
};

struct FreshReach {
  int operator()(const Position& p) const { return countReachableSquares(p); }
};

// Score and 1-based row of the first row that fits, or {0, 0}.
struct PatternFit {
  i16 score = 0;
  i16 row = 0;
};

// Rows are tried in table order; a block of rows is passed over at once when the geese lack a
// square every row of the block requires.
inline PatternFit firstFit(const compiled::RowList& list, SquareSet geese) {
  for (int b = 0; b < list.blockCount; ++b) {
    const compiled::Block& block = list.blocks[b];
    if ((geese & block.required) != block.required) continue;
    for (int i = block.first; i < block.end; ++i) {
      const compiled::Row& r = list.rows[i];
      if (r.fits(geese)) return {r.score, r.row};
    }
  }
  return {};
}

// Out of line: reached only when some block passes.
[[gnu::noinline]] inline PatternFit firstFoxTrapFit(const Position& p) {
  return firstFit(compiled::kFoxTraps[p.fox], p.geese);
}

// Fox traps are drawn for the top arm and tested through the turn of the fox's own arm.
inline PatternFit scoreFoxTrap(const Position& p) {
  if (!compiled::kTrapBlocks[p.fox].anyPasses(p.geese)) return {};
  return firstFoxTrapFit(p);
}

// Tried only at search depth 0: out of line.
[[gnu::noinline]] inline PatternFit scoreFormation(const Position& p) {
  return firstFit(compiled::kFormations[p.fox], p.geese);
}

namespace shape {

// The five nested sets of the shape term are squares 6, 12, 13 and 19 to 26: eleven bits, so the
// five rounded half-point steps are looked up by the geese on those squares.
inline constexpr SquareSet kOuterSquares = bit(6) | bit(12) | bit(13) | (SquareSet{0xFF} << 19);
inline constexpr int kNestedSets = 5;
inline constexpr SquareSet kNested[kNestedSets] = {
    compiled::shapeSet(0, 1), compiled::shapeSet(1, 1), compiled::shapeSet(2, 1),
    compiled::shapeSet(3, 1), compiled::shapeSet(4, 1)};
inline constexpr SquareSet kLastRow = compiled::shapeSet(5, 1);
inline constexpr SquareSet kFoxKeptOff = compiled::shapeSet(6, 3);

// The k-th of the 2048 sets of geese on the outer squares, for building and testing the table.
inline constexpr SquareSet outerGeese(int k) {
  return ((SquareSet(k) & 0xFFu) << 19) | (((SquareSet(k) >> 8) & 1u) << 6) |
         (((SquareSet(k) >> 9) & 3u) << 12);
}

// One multiplication gathers the eleven outer squares into the top eleven bits of the product:
// three copies of the geese, shifted by 37, 42 and 47, add up (carries and all) to a number whose
// top bits differ for every set of outer geese, as building the table checks.
inline constexpr SquareSet kOuterGather =
    (SquareSet{1} << 37) | (SquareSet{1} << 42) | (SquareSet{1} << 47);
inline constexpr int kOuterIndexBits = 11;

inline constexpr int outerIndex(SquareSet geese) {
  return static_cast<int>(((geese & kOuterSquares) * kOuterGather) >> (64 - kOuterIndexBits));
}

// T + 0.5 c to the nearest integer, an exact half to the even neighbour.
inline constexpr int addHalfRoundedEven(int total, int count) {
  const int twice = 2 * total + count;
  int q = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);  // floor(twice / 2)
  if (twice - 2 * q == 1 && q % 2 != 0) ++q;
  return q;
}

struct OuterTable {
  signed char total[1 << kOuterIndexBits] = {};
  bool everySetItsOwnIndex = true;
};

inline constexpr OuterTable buildOuterTable() {
  OuterTable t;
  bool taken[1 << kOuterIndexBits] = {};
  for (int k = 0; k < (1 << kOuterIndexBits); ++k) {
    const SquareSet geese = outerGeese(k);
    int total = 0;
    for (const SquareSet nested : kNested)
      total = addHalfRoundedEven(total, countSquares(geese & nested));
    const int index = outerIndex(geese);
    if (taken[index]) t.everySetItsOwnIndex = false;
    taken[index] = true;
    t.total[index] = static_cast<signed char>(total);
  }
  return t;
}

inline constexpr OuterTable kOuterTable = buildOuterTable();
static_assert(kOuterTable.everySetItsOwnIndex);

// Points taken for the geese on the last row, by the three squares' bits.
struct LastRowTable {
  signed char points[8] = {};
};
inline constexpr LastRowTable buildLastRowTable() {
  LastRowTable t;
  for (unsigned row = 0; row < 8; ++row)
    t.points[row] = static_cast<signed char>(-weights::kLastRowPointsPerGoose * countSquares(row));
  return t;
}
inline constexpr LastRowTable kLastRowTable = buildLastRowTable();

inline constexpr bool tablesAsAssumed() {
  for (int p = 0; p < kNestedSets; ++p) {
    if ((kNested[p] & ~kOuterSquares) != 0) return false;
    if (p > 0 && (kNested[p - 1] & ~kNested[p]) != 0) return false;
  }
  for (int p = 0; p < 6; ++p) {
    if (compiled::shapeSet(p, 3) != 0) return false;
  }
  return kNested[kNestedSets - 1] == kOuterSquares && compiled::shapeSet(6, 1) == 0 &&
         outerGeese((1 << kOuterIndexBits) - 1) == kOuterSquares &&
         kLastRow == (SquareSet{7} << 30);
}
static_assert(tablesAsAssumed());

// The most the shape term can give: the best outer set; the last row and the fox only take away.
inline constexpr int buildMost() {
  int most = kOuterTable.total[0];
  for (const signed char total : kOuterTable.total)
    most = total > most ? total : most;
  return most;
}
inline constexpr int kMost = buildMost();

}  // namespace shape

inline int scoreShape(const Position& p) {
  int total = shape::kOuterTable.total[shape::outerIndex(p.geese)];
  total += shape::kLastRowTable.points[(p.geese >> 30) & 7u];
  if (has(shape::kFoxKeptOff, p.fox)) total -= weights::kFoxKeptOffPoints;
  return total;
}

// Squared grid distance between every pair of squares.
struct DistanceTable {
  std::uint8_t squared[kSquareCount][kSquareCount] = {};
};
inline constexpr DistanceTable buildDistanceTable() {
  DistanceTable t;
  for (int a = 0; a < kSquareCount; ++a) {
    for (int b = 0; b < kSquareCount; ++b) {
      const int dc = kSquareColumn[a] - kSquareColumn[b];
      const int dr = kSquareRow[a] - kSquareRow[b];
      t.squared[a][b] = static_cast<std::uint8_t>(dc * dc + dr * dr);
    }
  }
  return t;
}
inline constexpr DistanceTable kDistances = buildDistanceTable();

// The fox's distances to every goose, summed in ascending square order and rounded to single
// precision after every goose: the order changes the rounding.
inline float distanceSum(const Position& p) {
  float sum = 0;
  for (SquareSet g = p.geese; g != 0; g &= g - 1) {
    const double d = std::sqrt(static_cast<double>(kDistances.squared[p.fox][lowestSquare(g)]));
    sum = static_cast<float>(static_cast<double>(sum) + d);
  }
  return sum;
}

}  // namespace talvorn
