// The board's lines and neighbours as sets of squares, derived at compile time from the written
// tables (talvorn/board.hpp): the one line and jump vocabulary that the engine's board and the
// perfect-play tables share.
#pragma once

#include <cstdint>

#include "talvorn/board.hpp"
#include "talvorn/square_set.hpp"

namespace talvorn {

// One square's lines of three in slot order, as (adjacent, landing) pairs.
struct SquareLines {
  std::uint8_t count = 0;
  std::uint8_t over[kMaxLines] = {};
  std::uint8_t land[kMaxLines] = {};
};

struct LineTables {
  SquareLines lines[kSquareCount];
  SquareSet neighbours[kSquareCount] = {};        // every adjacent square
  SquareSet landings[kSquareCount] = {};          // every landing square of a line
  SquareSet overs[kSquareCount] = {};             // every adjacent square of a line
  SquareSet stepsAndLandings[kSquareCount] = {};  // every adjacent square and landing square
  // The landing square of the line from a square over one of its `overs` (each over square has
  // one line); other entries are unused.
  std::uint8_t landingBeyond[kSquareCount][kSquareCount] = {};
};

inline constexpr LineTables buildLineTables() {
  LineTables t;
  for (int s = 0; s < kSquareCount; ++s) {
    for (int d = 0; d < kMaxLines && kNeighbourLines[s][d][1] >= 0; ++d) {
      SquareLines& l = t.lines[s];
      l.over[l.count] = static_cast<std::uint8_t>(kNeighbourLines[s][d][0]);
      l.land[l.count] = static_cast<std::uint8_t>(kNeighbourLines[s][d][1]);
      ++l.count;
      t.landings[s] |= bit(kNeighbourLines[s][d][1]);
      t.overs[s] |= bit(kNeighbourLines[s][d][0]);
      t.landingBeyond[s][kNeighbourLines[s][d][0]] =
          static_cast<std::uint8_t>(kNeighbourLines[s][d][1]);
    }
    for (int k = 0; k < kAdjacencyCount[s]; ++k)
      t.neighbours[s] |= bit(kAdjacencyOrder[s][k]);
    t.stepsAndLandings[s] = t.neighbours[s] | t.landings[s];
  }
  return t;
}

inline constexpr LineTables kLineTables = buildLineTables();

// No two lines of a square share their adjacent square, so `landingBeyond` names every line.
inline constexpr bool oneLineOverEachSquare() {
  for (int s = 0; s < kSquareCount; ++s) {
    if (countSquares(kLineTables.overs[s]) != kLineTables.lines[s].count) return false;
  }
  return true;
}
static_assert(oneLineOverEachSquare());

}  // namespace talvorn
