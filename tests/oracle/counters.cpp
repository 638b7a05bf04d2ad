/*
 * Counts fox moves and goose neighbours straight from the board array, and supplies the column and
 * row of a square. Each count walks one square's row in a geometry table and stops at the first
 * negative entry. The fox is found by scanning the board instead of reading FoxSquare, so the
 * counts depend on the array alone, and a board without a fox counts zero.
 */
#include "reference.hpp"

namespace talvorn::oracle {

namespace {

int FirstFoxSquare(const Position& position) {
  for (int s = 0; s < kSquareCount; ++s) {
    if (position.Board[s] == kFoxCode) return s;
  }
  return -1;
}

}  // namespace

i16 CountFoxJumps(const Position& position, const Geometry& geometry) {
  const int s = FirstFoxSquare(position);
  if (s < 0) return 0;
  i16 count = 0;
  for (int d = 0; d < 7; ++d) {
    const i16 over = geometry.NeighbourTable[s][d][0];
    const i16 land = geometry.NeighbourTable[s][d][1];
    // Used slots come first in a row, so a negative landing square ends it before Board is indexed
    // with it.
    if (land < 0) break;
    if (isPiece(position.Board[over]) && isEmpty(position.Board[land])) ++count;
  }
  return count;
}

i16 CountFoxSteps(const Position& position, const Geometry& geometry) {
  const int s = FirstFoxSquare(position);
  if (s < 0) return 0;
  i16 count = 0;
  for (int k = 0; k < 8; ++k) {
    const i16 t = geometry.AdjacencyTable[s][k];
    if (t < 0) break;
    if (isEmpty(position.Board[t])) ++count;
  }
  return count;
}

// Only the lowest-numbered goose is looked at.
i16 CountGooseNeighbours(const Position& position, const Geometry& geometry) {
  for (int s = 0; s < kSquareCount; ++s) {
    if (!isGoose(position.Board[s])) continue;
    i16 count = 0;
    for (int k = 0; k < 8; ++k) {
      const i16 t = geometry.AdjacencyTable[s][k];
      if (t < 0) break;
      if (isGoose(position.Board[t])) ++count;
    }
    return count;
  }
  return 0;
}

// An off-board square gets column 5 here and row 7 below, which avoids an out-of-range read.
i16 SquareColumn(i16 square) {
  return square >= 0 && square < kSquareCount ? kSquareColumn[square] : 5;
}
i16 SquareRow(i16 square) {
  return square >= 0 && square < kSquareCount ? kSquareRow[square] : 7;
}

}  // namespace talvorn::oracle
