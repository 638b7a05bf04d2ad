/*
 * Counts the distinct squares a fox could get to from a start square while the board stays as it
 * is. CountReachableSquares clears the list in the scratch, sets the start and lets a recursive
 * walk fill the list. The walk receives its current square through ReachSquare instead of an
 * argument.
 */
#include "reference.hpp"

namespace talvorn::oracle {

namespace {

bool Collected(const EvalScratch& scratch, i16 square) {
  for (int i = 0; i < scratch.ReachCount; ++i) {
    if (scratch.ReachList[i] == square) return true;
  }
  return false;
}

// Callers test Collected first, so a square enters once and ReachList, with one slot per square,
// cannot overflow.
void Collect(EvalScratch& scratch, i16 square) {
  scratch.ReachList[scratch.ReachCount] = square;
  ++scratch.ReachCount;
}

// Depth first: jumps over any piece onto an empty square first, then steps onto empty squares.
// The board never changes, so jumped geese stay and the fox's own square stays occupied.
void CollectReachableSquares(const Position& position, const Geometry& geometry,
                             EvalScratch& scratch) {
  const i16 s = scratch.ReachSquare;
  for (int d = 0; d < 7; ++d) {
    const i16 over = geometry.NeighbourTable[s][d][0];
    const i16 land = geometry.NeighbourTable[s][d][1];
    if (land < 0) break;
    if (isPiece(position.Board[over]) && isEmpty(position.Board[land]) &&
        !Collected(scratch, land)) {
      Collect(scratch, land);
      scratch.ReachSquare = land;
      CollectReachableSquares(position, geometry, scratch);
      scratch.ReachSquare = s;
    }
  }
  for (int k = 0; k < 8; ++k) {
    const i16 n = geometry.AdjacencyTable[s][k];
    if (n < 0) break;
    if (isEmpty(position.Board[n]) && !Collected(scratch, n)) {
      // Listing the square before going deeper ends cycles: of two adjacent empty squares, the
      // second finds the first already listed.
      Collect(scratch, n);
      scratch.ReachSquare = n;
      CollectReachableSquares(position, geometry, scratch);
      scratch.ReachSquare = s;
    }
  }
}

}  // namespace

i16 CountReachableSquares(const Position& position, const Geometry& geometry, EvalScratch& scratch,
                          i16 start) {
  for (auto& entry : scratch.ReachList)
    entry = kEmpty;
  scratch.ReachCount = 0;
  scratch.ReachSquare = start;
  CollectReachableSquares(position, geometry, scratch);
  i16 count = 0;
  // Slots still at kEmpty are passed over, while square 0 counts like the others.
  for (const i16 entry : scratch.ReachList) {
    if (entry >= 0) ++count;
  }
  return count;
}

}  // namespace talvorn::oracle
