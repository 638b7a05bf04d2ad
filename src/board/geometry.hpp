// Geometry tables of the cross board, rebuilt at the start of every move request.
#pragma once

#include "engine/state.hpp"

namespace talvorn {

// Every line of three squares: (adjacent square, landing square) per slot, -5 after the last.
extern const i16 kNeighbourLines[kSquares][7][2];
// Each square's neighbours in their written order, before shuffling, and how many there are.
extern const i16 kAdjacencyOrder[kSquares][8];
extern const i16 kAdjacencyCount[kSquares];

inline constexpr int kAdjacencyDraws = 288;
inline constexpr int kSquareOrderDraws = 66;

void BuildNeighbourTable(Geometry& geometry);
void ShuffleAdjacencyRow(Geometry& geometry, i16 count, i16 square);
void BuildAdjacencyTable(Geometry& geometry);
void BuildSquareOrder(Geometry& geometry);

// The three builds in the order a move request makes them.
inline void BuildGeometry(Geometry& geometry) {
  BuildNeighbourTable(geometry);
  BuildAdjacencyTable(geometry);
  BuildSquareOrder(geometry);
}

}  // namespace talvorn
