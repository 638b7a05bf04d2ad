// The tables a move request shuffles from the written ones, rebuilt at the start of every request:
// each square's neighbours in a random order, and a random order of the squares.
#pragma once

#include <cstdint>

#include "core/conventions.hpp"

namespace talvorn {

struct Geometry {
  // Each row holds the square's neighbours, then kNoSquare.
  i16 adjacency[kSquareCount][kMaxNeighbours]{};
  i16 squareOrder[kSquareCount]{};
  std::uint32_t randomState = 0xFFFFFFFFu;  // all ones at load, never reseeded
};

inline constexpr int kAdjacencyDraws = 288;
inline constexpr int kSquareOrderDraws = 66;

void shuffleAdjacencyRow(Geometry& geometry, i16 count, i16 square);
void buildAdjacencyTable(Geometry& geometry);
void buildSquareOrder(Geometry& geometry);

// The builds in the order a move request makes them.
inline void buildGeometry(Geometry& geometry) {
  buildAdjacencyTable(geometry);
  buildSquareOrder(geometry);
}

// The written order, unshuffled, for evaluations outside a request.
void writtenAdjacency(Geometry& geometry);

}  // namespace talvorn
