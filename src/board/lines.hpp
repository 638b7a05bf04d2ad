// The grid the whole-board shifts work on; the lines and neighbours as sets are the public
// talvorn/lines.hpp, shared with the perfect-play tables.
#pragma once

#include <cstdint>

#include "talvorn/board.hpp"
#include "talvorn/lines.hpp"
#include "talvorn/square_set.hpp"

namespace talvorn {

// The 7 x 7 grid holding the cross, eight cells to a row (cell = 8 row + column, both from 0):
// the eighth column is always clear, so a one-cell shift off the edge of a row falls onto a cell
// that is never part of the board, and whole sets move in one instruction.
namespace grid {

inline constexpr int kCellOfSquare[kSquareCount] = {
    2,  3,  4,  10, 11, 12, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27,
    28, 29, 30, 32, 33, 34, 35, 36, 37, 38, 42, 43, 44, 50, 51, 52,
};

// Each board row is a run of consecutive squares; moved as a block to its cells.
inline constexpr SquareSet toCells(SquareSet s) {
  return ((s & 0x7u) << 2) | ((s & (SquareSet{0x7} << 3)) << 7) |
         ((s & (SquareSet{0x7F} << 6)) << 10) | ((s & (SquareSet{0x7F} << 13)) << 11) |
         ((s & (SquareSet{0x7F} << 20)) << 12) | ((s & (SquareSet{0x7} << 27)) << 15) |
         ((s & (SquareSet{0x7} << 30)) << 20);
}

inline constexpr SquareSet kBoardCells = toCells(kAllSquares);

inline constexpr SquareSet cellOf(int square) {
  return SquareSet{1} << kCellOfSquare[square];
}

// Diagonal steps and lines start only on the squares whose column and row add up to an even
// number: the even-numbered squares.
inline constexpr SquareSet buildEvenCells() {
  SquareSet even = 0;
  for (int s = 0; s < kSquareCount; s += 2)
    even |= SquareSet{1} << kCellOfSquare[s];
  return even;
}
inline constexpr SquareSet kEvenCells = buildEvenCells();
inline constexpr SquareSet kOddCells = kBoardCells & ~kEvenCells;

// Squares one step away from any of the cells (off-board cells included; callers mask). A
// diagonal step is a vertical one followed by a horizontal one, and a vertical step from an even
// cell lands on an odd one, so the diagonals reuse the vertical shifts. (On the cross every
// diagonal's corner square on the vertical side is a board square: matchesTables checks it.)
inline constexpr SquareSet stepsFrom(SquareSet cells) {
  const SquareSet vertical = (cells << 8) | (cells >> 8);
  const SquareSet sideways = cells | (vertical & kOddCells);
  return vertical | (sideways << 1) | (sideways >> 1);
}

// Landing cells of every line from the cells over a cell of `over`.
inline constexpr SquareSet jumpsFrom(SquareSet cells, SquareSet over) {
  const SquareSet even = cells & kEvenCells;
  return ((((cells << 1) & over) << 1) | (((cells >> 1) & over) >> 1) |
          (((cells << 8) & over) << 8) | (((cells >> 8) & over) >> 8)) |
         ((((even << 7) & over) << 7) | (((even >> 7) & over) >> 7) | (((even << 9) & over) << 9) |
          (((even >> 9) & over) >> 9));
}

// The shifts must give exactly the neighbours and lines of the written tables.
inline constexpr bool matchesTables() {
  for (int s = 0; s < kSquareCount; ++s) {
    const SquareSet cell = SquareSet{1} << kCellOfSquare[s];
    if ((stepsFrom(cell) & kBoardCells) != toCells(kLineTables.neighbours[s])) return false;
    for (int d = 0; d < kLineTables.lines[s].count; ++d) {
      const SquareSet over = toCells(bit(kLineTables.lines[s].over[d]));
      if ((jumpsFrom(cell, over) & kBoardCells) != toCells(bit(kLineTables.lines[s].land[d])))
        return false;
    }
    if ((jumpsFrom(cell, kBoardCells) & kBoardCells) != toCells(kLineTables.landings[s]))
      return false;
  }
  return true;
}
static_assert(matchesTables());

}  // namespace grid

}  // namespace talvorn
