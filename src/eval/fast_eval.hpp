// The static evaluation on sets of squares: the same terms and the same bits as the evaluation on
// the board array, for positions with exactly one fox. Every condition the terms test is "a goose
// here", "the fox here" or "empty here", so the geese's set and the fox's square are the whole
// position; the geese's own codes never matter.
#pragma once

#include <cmath>
#include <limits>

#include "board/square_set.hpp"
#include "core/types.hpp"
#include "eval/compiled_patterns.hpp"
#include "eval/score_tables.hpp"

namespace talvorn::fast {

struct FastPosition {
  SquareSet geese = 0;
  i16 fox = 0;
  i16 gooseCount = 0;

  constexpr SquareSet occupied() const { return geese | Bit(fox); }
  constexpr SquareSet empty() const { return kAllSquares & ~occupied(); }
};

// The board must hold exactly one fox, on FoxSquare.
FastPosition FromPosition(const Position& position);

inline int CountFoxJumps(const FastPosition& p) {
  const SquareLines& lines = kLineTables.lines[p.fox];
  const SquareSet occupied = p.occupied();
  int count = 0;
  for (int d = 0; d < lines.count; ++d)
    count += static_cast<int>((occupied >> lines.over[d]) & ~(occupied >> lines.land[d]) & 1u);
  return count;
}

inline int CountFoxSteps(const FastPosition& p) {
  return CountSquares(kLineTables.neighbours[p.fox] & p.empty());
}

// Without a step every adjacent square is taken, so a line is open exactly when its landing
// square is empty: one test stands for "steps + jumps is not 0".
inline bool FoxCanMove(const FastPosition& p) {
  return ((kLineTables.neighbours[p.fox] | kLineTables.landings[p.fox]) & p.empty()) != 0;
}

// Only the lowest-numbered goose is looked at.
inline int CountGooseNeighbours(const FastPosition& p) {
  if (p.geese == 0) return 0;
  return CountSquares(kLineTables.neighbours[LowestSquare(p.geese)] & p.geese);
}

// Flood fill over the steps onto empty squares and the jumps over any piece onto empty squares,
// on the unchanged board. The fill runs the steps to a standstill, then adds the jumps from
// everything found, and repeats while the jumps find something new: far fewer jump rounds than
// step rounds. Most often every empty square is reached, and then nothing more can be found.
// Hardly any fill stops within four steps, so those run without a test.
inline int CountReachableSquares(const FastPosition& p) {
  const SquareSet occupied = grid::ToCells(p.occupied());
  const SquareSet empty = grid::kBoardCells & ~occupied;
  const SquareSet fox = grid::CellOf(p.fox);
  const int allEmpty = kSquareCount - 1 - p.gooseCount;
  SquareSet unreached = empty;
  SquareSet frontier = fox;
  for (int i = 0; i < 4; ++i) {
    frontier = grid::StepsFrom(frontier) & unreached;
    unreached ^= frontier;
  }
  for (;;) {
    while (frontier != 0) {
      if (unreached == 0) return allEmpty;
      frontier = grid::StepsFrom(frontier) & unreached;
      unreached ^= frontier;
    }
    if (unreached == 0) return allEmpty;
    frontier = grid::JumpsFrom(fox | (empty ^ unreached), occupied) & unreached;
    if (frontier == 0) return CountSquares(empty ^ unreached);
    unreached ^= frontier;
  }
}

// Score and 1-based row of the first row that fits, or {0, 0}.
struct PatternFit {
  i16 score = 0;
  i16 row = 0;
};

// Rows are tried in table order; a block of rows is passed over at once when the geese lack a
// square every row of the block requires.
inline PatternFit FirstFit(const compiled::RowList& list, SquareSet geese) {
  for (int b = 0; b < list.blockCount; ++b) {
    const compiled::Block& block = list.blocks[b];
    if ((geese & block.required) != block.required) continue;
    for (int i = block.first; i < block.end; ++i) {
      const compiled::Row& r = list.rows[i];
      if (r.Fits(geese)) return {r.score, r.row};
    }
  }
  return {};
}

inline PatternFit ScoreFoxTrap(const FastPosition& p) {
  return FirstFit(compiled::kTables.foxTraps[p.fox], p.geese);
}

inline PatternFit ScoreGeeseFormation(const FastPosition& p) {
  return FirstFit(compiled::kTables.formations[p.fox], p.geese);
}

namespace shape {

// The five nested sets of the shape term are squares 6, 12, 13 and 19 to 26: eleven bits, so the
// five rounded half-point steps are looked up by the geese on those squares.
inline constexpr SquareSet kOuterSquares = Bit(6) | Bit(12) | Bit(13) | (SquareSet{0xFF} << 19);

inline constexpr int OuterIndex(SquareSet geese) {
  return static_cast<int>(((geese >> 19) & 0xFFu) | (((geese >> 6) & 1u) << 8) |
                          (((geese >> 12) & 3u) << 9));
}

inline constexpr SquareSet OuterGeese(int index) {
  return ((SquareSet(index) & 0xFFu) << 19) | (((SquareSet(index) >> 8) & 1u) << 6) |
         (((SquareSet(index) >> 9) & 3u) << 12);
}

// T + 0.5 c to the nearest integer, an exact half to the even neighbour.
inline constexpr int AddHalfRoundedEven(int total, int count) {
  const int twice = 2 * total + count;
  int q = twice >= 0 ? twice / 2 : -((-twice + 1) / 2);
  if (twice - 2 * q == 1 && q % 2 != 0) ++q;
  return q;
}

struct OuterTable {
  signed char total[1 << 11] = {};
};

inline constexpr OuterTable BuildOuterTable() {
  OuterTable t;
  for (int index = 0; index < (1 << 11); ++index) {
    const SquareSet geese = OuterGeese(index);
    int total = 0;
    for (int p = 0; p < 5; ++p)
      total = AddHalfRoundedEven(total, CountSquares(geese & compiled::ShapeSet(p, 1)));
    t.total[index] = static_cast<signed char>(total);
  }
  return t;
}

inline constexpr OuterTable kOuterTable = BuildOuterTable();
inline constexpr SquareSet kLastRow = compiled::ShapeSet(5, 1);
inline constexpr SquareSet kFoxKeptOff = compiled::ShapeSet(6, 3);

inline constexpr bool TablesAsAssumed() {
  for (int p = 0; p < 5; ++p) {
    if ((compiled::ShapeSet(p, 1) & ~kOuterSquares) != 0) return false;
    if (p > 0 && (compiled::ShapeSet(p - 1, 1) & ~compiled::ShapeSet(p, 1)) != 0) return false;
  }
  for (int p = 0; p < 6; ++p) {
    if (compiled::ShapeSet(p, 3) != 0) return false;
  }
  return compiled::ShapeSet(4, 1) == kOuterSquares && compiled::ShapeSet(6, 1) == 0 &&
         OuterIndex(kOuterSquares) == (1 << 11) - 1 && kLastRow == (SquareSet{7} << 30);
}
static_assert(TablesAsAssumed());

}  // namespace shape

inline int ScoreGeeseShape(const FastPosition& p) {
  static constexpr signed char kLastRowPoints[8] = {0, -4, -4, -8, -4, -8, -8, -12};
  int total = shape::kOuterTable.total[shape::OuterIndex(p.geese)];
  total += kLastRowPoints[(p.geese >> 30) & 7u];
  if (Has(shape::kFoxKeptOff, p.fox)) total -= 10;
  return total;
}

namespace detail {

inline constexpr int kBottomArm = 3;
inline constexpr SquareSet kBottomTip = Bit(30) | Bit(31) | Bit(32);

// Squared grid distance between every pair of squares.
struct DistanceTable {
  std::uint8_t squared[kSquareCount][kSquareCount] = {};
};
inline constexpr DistanceTable BuildDistanceTable() {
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
inline constexpr DistanceTable kDistances = BuildDistanceTable();

// The sum runs in ascending square order and is rounded to single precision after every goose,
// exactly as the board scan does it: the order changes the rounding.
inline float DistanceSum(const FastPosition& p) {
  float sum = 0;
  for (SquareSet g = p.geese; g != 0; g &= g - 1) {
    const double d = std::sqrt(static_cast<double>(kDistances.squared[p.fox][LowestSquare(g)]));
    sum = static_cast<float>(static_cast<double>(sum) + d);
  }
  return sum;
}

}  // namespace detail

// A caller that only needs the value when it is above `above` (a ply that takes a score only when
// it is strictly better than its best) gets the exact value whenever it is above; otherwise the
// evaluation may stop as soon as an upper bound of the rest shows it cannot be, and return that
// bound, itself no higher than `above`. The default asks for the exact value always.
inline constexpr float kExact = -std::numeric_limits<float>::infinity();

namespace detail {

inline float Halves(int halves) {
  return static_cast<float>(halves) * 0.5f;
}

// The most the shape term can give: the best outer set; the last row and the fox only take away.
inline constexpr int BuildShapeMost() {
  int most = shape::kOuterTable.total[0];
  for (const signed char total : shape::kOuterTable.total)
    most = total > most ? total : most;
  return most;
}
inline constexpr int kShapeMost = BuildShapeMost();

}  // namespace detail

// Every term before the distance sum is a multiple of 0.5 far below 2^23, so each of the driver's
// single-precision steps is exact and the sum can be made in integers (counted in halves) and
// converted once.
inline float EvaluateForFox(const FastPosition& p, float above = kExact) {
  const int fixed = 2 * (CaptureTablePoints(kStartGeese - p.gooseCount) + kFoxPlacePoints[p.fox]);
  // The fox reaches at most every empty square, and opens at most all of its lines.
  const int fullReach = -5 * (19 - (kSquareCount - 1 - p.gooseCount));
  const int mostOpen = fixed + 40 * kLineTables.lines[p.fox].count + fullReach;
  if (detail::Halves(mostOpen) <= above) return detail::Halves(mostOpen);
  const int open = fixed + 40 * CountFoxJumps(p);
  if (detail::Halves(open + fullReach) <= above) return detail::Halves(open + fullReach);
  return detail::Halves(open - 5 * (19 - CountReachableSquares(p)));
}

inline float EvaluateForGeese(const FastPosition& p, const Settings& settings,
                              float above = kExact) {
  const int arm = kArm[p.fox];
  const int trap = arm != 0 ? ScoreFoxTrap(p).score : 0;
  if (trap > 289) return static_cast<float>(trap);
  int score = trap - CaptureTablePoints(kStartGeese - p.gooseCount);
  bool formationFitted = false;
  if (settings.SearchDepth == 0 && arm != detail::kBottomArm) {
    const int formation = ScoreGeeseFormation(p).score;
    score += formation;
    formationFitted = formation > 189;
  }
  if (settings.GeeseEvalMode == 0) {
    if (!formationFitted) {
      const int tip = (p.occupied() & detail::kBottomTip) == 0 ? 170 : 0;
      if (arm != detail::kBottomArm) {
        const int most = score + detail::kShapeMost + tip;
        if (static_cast<float>(most) <= above) return static_cast<float>(most);
        score += ScoreGeeseShape(p);
      }
      score += tip;
    }
    // Open captures only take away.
    if (static_cast<float>(score) <= above) return static_cast<float>(score);
    return static_cast<float>(score - 40 * CountFoxJumps(p));
  }

  const int halves = 2 * (score - 20 * CountFoxJumps(p)) + 5 * (19 - CountReachableSquares(p)) +
                     CountGooseNeighbours(p);
  const float s = static_cast<float>(halves) * 0.5f;
  return static_cast<float>(static_cast<double>(s) + 65.0 -
                            static_cast<double>(detail::DistanceSum(p)));
}

inline float EvaluatePosition(const FastPosition& p, const Settings& settings) {
  return settings.EnginePlaysFox != 0 ? EvaluateForFox(p) : EvaluateForGeese(p, settings);
}

}  // namespace talvorn::fast
