// Geometry tables of the cross board, rebuilt at the start of every move request.
#pragma once

#include <cstdint>

#include "core/conventions.hpp"

namespace talvorn {

struct Geometry {
  i16 NeighbourTable[kSquareCount][7][2]{};
  i16 AdjacencyTable[kSquareCount][8]{};
  i16 SquareOrder[kSquareCount]{};
  std::uint32_t RandomState = 0xFFFFFFFFu;  // all ones at load, never reseeded
};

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
