// The pattern tables compiled, for every square the fox may stand on, into masks of board
// squares. A row's code at rotated square k applies to the board square the turn of the fox's arm
// brings there, and its mirror image's code at k is the row's code at the reflection of k; so no
// turn and no reflection is needed when a position is tested. The conditions on the fox are
// settled here once, since the fox's square is known: a row that needs the fox elsewhere, bars it
// from its square or wants a goose on it is left out.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

#include "eval/pattern_tables.hpp"
#include "talvorn/square_set.hpp"

namespace talvorn::compiled {

// A row fits geese G when every required square holds a goose, no no-goose square does, and, if
// the row has a group, at least one group square does.
struct Row {
  SquareSet geese = 0;
  SquareSet noGoose = 0;
  SquareSet group = 0;
  i16 score = 0;
  i16 row = 0;  // 1-based row of the table

  constexpr bool fits(SquareSet g) const {
    return (g & geese) == geese && (g & noGoose) == 0 && (group == 0 || (g & group) != 0);
  }
};

// Both orientations of every row, in table order, for one square of the fox.
inline constexpr int kMaxRows = 2 * kFoxTrapPatternCount;

// Consecutive rows and the squares all of them require.
struct Block {
  SquareSet required = 0;
  std::uint8_t first = 0;
  std::uint8_t end = 0;
};

struct RowList {
  Row rows[kMaxRows];
  int count = 0;
  Block blocks[kMaxRows];
  int blockCount = 0;
};

// A block runs on while its rows still share two required squares: one test of those passes over
// every row of the block for most positions.
inline constexpr void formBlocks(RowList& list) {
  for (int first = 0; first < list.count;) {
    Block& block = list.blocks[list.blockCount++];
    block.first = static_cast<std::uint8_t>(first);
    block.required = list.rows[first].geese;
    int end = first + 1;
    while (end < list.count && countSquares(block.required & list.rows[end].geese) >= 2) {
      block.required &= list.rows[end].geese;
      ++end;
    }
    block.end = static_cast<std::uint8_t>(end);
    first = end;
  }
}

struct Compiled {
  bool possible = true;  // false when the fox's square rules the orientation out
  Row row;
};

inline constexpr Compiled compileOrientation(const i16 (&codes)[kSquareCount], bool mirrored,
                                             int arm, int fox) {
  Compiled c;
  for (int k = 0; k < kSquareCount; ++k) {
    const i16 code = mirrored ? codes[kMirror[k]] : codes[k];
    const int square = kRotationSource[arm][k];
    const bool onFox = square == fox;
    switch (code) {
      case 1:
        if (onFox) c.possible = false;
        c.row.geese |= bit(square);
        break;
      case 2:
        if (!onFox) c.possible = false;
        break;
      case 3:
        if (onFox) c.possible = false;
        break;
      case 4:
        c.row.noGoose |= bit(square);
        break;
      case 5:
        c.row.group |= bit(square);
        break;
      default:
        break;
    }
  }
  return c;
}

inline constexpr void append(RowList& list, Compiled c, i16 score, int row) {
  if (!c.possible) return;
  c.row.score = score;
  c.row.row = static_cast<i16>(row);
  list.rows[list.count++] = c.row;
}

// Fox traps are drawn for the top arm and tested through the turn of the fox's own arm; a fox in
// the centre block is never tested.
inline constexpr RowList compileFoxTraps(int fox) {
  RowList list;
  const int arm = kArm[fox];
  if (arm == 0) return list;
  for (int r = 0; r < kFoxTrapPatternCount; ++r) {
    const FoxTrapPattern& p = kFoxTrapPatterns[r];
    append(list, compileOrientation(p.codes, false, arm, fox), p.score, r + 1);
    if (p.mirror) append(list, compileOrientation(p.codes, true, arm, fox), p.score, r + 1);
  }
  formBlocks(list);
  return list;
}

// Formations are tested on the unturned board, always with their mirror image.
inline constexpr RowList compileFormations(int fox) {
  RowList list;
  for (int r = 0; r < kFormationPatternCount; ++r) {
    const FormationPattern& p = kFormationPatterns[r];
    append(list, compileOrientation(p.codes, false, 1, fox), p.score, r + 1);
    append(list, compileOrientation(p.codes, true, 1, fox), p.score, r + 1);
  }
  formBlocks(list);
  return list;
}

// Each square's lists are a constant of their own, so no single constant evaluation grows beyond
// what a compiler allows one by default.
template <int Fox>
inline constexpr RowList kFoxTrapsFor = compileFoxTraps(Fox);
template <int Fox>
inline constexpr RowList kFormationsFor = compileFormations(Fox);

template <std::size_t... Fox>
constexpr std::array<RowList, kSquareCount> collectFoxTraps(std::index_sequence<Fox...>) {
  return {kFoxTrapsFor<Fox>...};
}
template <std::size_t... Fox>
constexpr std::array<RowList, kSquareCount> collectFormations(std::index_sequence<Fox...>) {
  return {kFormationsFor<Fox>...};
}

inline constexpr std::array<RowList, kSquareCount> kFoxTraps =
    collectFoxTraps(std::make_index_sequence<kSquareCount>{});
inline constexpr std::array<RowList, kSquareCount> kFormations =
    collectFormations(std::make_index_sequence<kSquareCount>{});

// The squares each block of a square's fox traps requires, side by side: hardly any position has
// every square of any block, and a few tests without a loop show it. Past a square's last block
// the mask holds two squares beyond the board, so no set of geese passes it or comes within one
// goose of it.
inline constexpr SquareSet kBeyondTheBoard = SquareSet{3} << 62;

inline constexpr int mostTrapBlocks() {
  int most = 0;
  for (const RowList& list : kFoxTraps)
    most = list.blockCount > most ? list.blockCount : most;
  return most;
}
inline constexpr int kMostTrapBlocks = mostTrapBlocks();

struct TrapBlocks {
  SquareSet required[kMostTrapBlocks] = {};

  constexpr bool anyPasses(SquareSet geese) const {
    bool passes = false;
    for (const SquareSet squares : required)
      passes |= (geese & squares) == squares;
    return passes;
  }

  // Whether the geese lack at most one square of some block: a goose step adds one square to the
  // geese, so only then can a position one step away pass a block.
  constexpr bool anyWithinOneGoose(SquareSet geese) const {
    bool within = false;
    for (const SquareSet squares : required) {
      const SquareSet missing = squares & ~geese;
      within |= (missing & (missing - 1)) == 0;
    }
    return within;
  }
};

inline constexpr std::array<TrapBlocks, kSquareCount> buildTrapBlocks() {
  std::array<TrapBlocks, kSquareCount> all{};
  for (int fox = 0; fox < kSquareCount; ++fox) {
    for (int b = 0; b < kMostTrapBlocks; ++b) {
      const RowList& list = kFoxTraps[fox];
      all[fox].required[b] = b < list.blockCount ? list.blocks[b].required : kBeyondTheBoard;
    }
  }
  return all;
}
inline constexpr std::array<TrapBlocks, kSquareCount> kTrapBlocks = buildTrapBlocks();

// The shape term's sets: five nested sets of outer squares, the last row, and the squares the fox
// is kept off.
inline constexpr SquareSet shapeSet(int pattern, i16 code) {
  SquareSet set = 0;
  for (int k = 0; k < kSquareCount; ++k) {
    if (kShapePatterns[pattern][k] == code) set |= bit(k);
  }
  return set;
}

}  // namespace talvorn::compiled
