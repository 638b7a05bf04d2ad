// The board's symmetries as the solver sees them: permutations of the squares that carry every
// step and every capture line onto the board's own, so that a position and its image have the
// same value. They are found from the squares' places on the 7 x 7 grid: of the grid's four
// rotations and their mirrors, those that keep the board's adjacencies and lines (all eight on
// the cross board). A layer can then keep one position of each class of images.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "layout.hpp"
#include "talvorn/game/rules.hpp"

namespace talvorn::solve {

using SquareMap = std::array<std::uint8_t, kSquareCount>;

struct Symmetry {
  SquareMap image{};       // image[s]: where square s goes
  bool keepsRows = false;  // maps every row onto itself: the identity and the left-right mirror

  SquareSet apply(SquareSet set) const {
    SquareSet out = 0;
    for (; set != 0; set &= set - 1)
      out |= bit(image[static_cast<std::size_t>(lowestSquare(set))]);
    return out;
  }
};

namespace detail {

// The squares' places: rows of 3, 3, 7, 7, 7, 3 and 3 squares, top to bottom; the short rows
// take the middle three columns.
struct Place {
  int row;
  int column;
};
inline constexpr std::array<int, 7> kRowStarts = {0, 3, 6, 13, 20, 27, 30};

inline constexpr Place placeOf(int square) {
  int row = 6;
  while (kRowStarts[static_cast<std::size_t>(row)] > square)
    --row;
  const bool wide = row >= 2 && row <= 4;
  return {row, square - kRowStarts[static_cast<std::size_t>(row)] + (wide ? 0 : 2)};
}

inline constexpr int squareAt(Place p) {
  if (p.row < 0 || p.row > 6 || p.column < 0 || p.column > 6) return -1;
  const bool wide = p.row >= 2 && p.row <= 4;
  if (!wide && (p.column < 2 || p.column > 4)) return -1;
  return kRowStarts[static_cast<std::size_t>(p.row)] + p.column - (wide ? 0 : 2);
}

// One of the grid's eight symmetries: `turns` quarter turns, then a left-right mirror or not.
inline constexpr Place transform(Place p, int turns, bool mirrored) {
  for (int t = 0; t < turns; ++t)
    p = {p.column, 6 - p.row};
  if (mirrored) p.column = 6 - p.column;
  return p;
}

inline bool keepsTheBoard(const SquareMap& image) {
  for (int s = 0; s < kSquareCount; ++s) {
    const int to = image[static_cast<std::size_t>(s)];
    for (SquareSet n = kLineTables.neighbours[s]; n != 0; n &= n - 1) {
      if ((kLineTables.neighbours[to] & bit(image[static_cast<std::size_t>(lowestSquare(n))])) == 0)
        return false;
    }
    if (countSquares(kLineTables.neighbours[s]) != countSquares(kLineTables.neighbours[to]))
      return false;
    const SquareLines& lines = kLineTables.lines[s];
    if (lines.count != kLineTables.lines[to].count) return false;
    for (int d = 0; d < lines.count; ++d) {
      const int over = image[lines.over[d]];
      if ((kLineTables.overs[to] & bit(over)) == 0 ||
          kLineTables.landingBeyond[to][over] != image[lines.land[d]])
        return false;
    }
  }
  return true;
}

}  // namespace detail

// The symmetries of the board, the identity first.
inline std::vector<Symmetry> boardSymmetries() {
  std::vector<Symmetry> found;
  for (const bool mirrored : {false, true}) {
    for (int turns = 0; turns < 4; ++turns) {
      Symmetry s;
      bool onTheBoard = true;
      for (int square = 0; square < kSquareCount; ++square) {
        const int to =
            detail::squareAt(detail::transform(detail::placeOf(square), turns, mirrored));
        onTheBoard = onTheBoard && to >= 0;
        s.image[static_cast<std::size_t>(square)] = static_cast<std::uint8_t>(to < 0 ? 0 : to);
      }
      s.keepsRows = turns == 0;
      if (onTheBoard && detail::keepsTheBoard(s.image)) found.push_back(s);
    }
  }
  return found;
}

// The symmetries under which the rules give every position its image's value: those of the
// board that carry every step and capture line the rules allow onto one they allow. The host's
// rules treat every direction alike and keep all eight; geese that never step backward keep
// only the two that keep the rows (the identity and the left-right mirror).
inline std::vector<Symmetry> symmetriesOf(const game::Rules& rules) {
  const Moves moves(rules);
  const auto keeps = [&](const Symmetry& s) {
    const auto image = [&](SquareSet set) { return s.apply(set); };
    for (int from = 0; from < kSquareCount; ++from) {
      const auto f = static_cast<std::size_t>(from);
      const auto to = static_cast<std::size_t>(s.image[f]);
      if (image(moves.gooseTo[f]) != moves.gooseTo[to] || image(moves.foxTo[f]) != moves.foxTo[to])
        return false;
      SquareSet overs = 0, kept = 0;
      for (int d = 0; d < moves.lines[f].count; ++d)
        overs |= bit(moves.lines[f].over[d]);
      for (int d = 0; d < moves.lines[to].count; ++d)
        kept |= bit(moves.lines[to].over[d]);
      if (image(overs) != kept) return false;
    }
    return true;
  };
  std::vector<Symmetry> kept;
  for (const Symmetry& s : boardSymmetries()) {
    if (keeps(s)) kept.push_back(s);
  }
  return kept;
}

// The class's representative: of the position and its images, the one of the smallest index.
inline std::uint64_t canonicalIndex(const std::vector<Symmetry>& group, int fox, SquareSet geese,
                                    int geeseCount) {
  std::uint64_t best = indexOf(fox, geese, geeseCount);
  for (const Symmetry& s : group)
    best =
        std::min(best, indexOf(s.image[static_cast<std::size_t>(fox)], s.apply(geese), geeseCount));
  return best;
}

}  // namespace talvorn::solve
