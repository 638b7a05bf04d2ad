// Geometry tables of the cross board, rebuilt at the start of every move request.
#pragma once

#include "board/tables.hpp"
#include "engine/state.hpp"

namespace talvorn {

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
