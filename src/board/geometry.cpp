#include "board/geometry.hpp"

#include <utility>

#include "board/random.hpp"

namespace talvorn {

void BuildNeighbourTable(Geometry& geometry) {
  for (auto& square : geometry.NeighbourTable) {
    for (auto& slot : square) {
      slot[0] = kEmpty;
      slot[1] = kEmpty;
    }
  }
  for (int s = 0; s < kSquareCount; ++s) {
    for (int d = 0; d < 7; ++d) {
      geometry.NeighbourTable[s][d][0] = kNeighbourLines[s][d][0];
      geometry.NeighbourTable[s][d][1] = kNeighbourLines[s][d][1];
    }
  }
}

// n random transpositions among the first n slots: two draws each, exchanged or not. Not a uniform
// shuffle, and the written order of the row is part of the result.
void ShuffleAdjacencyRow(Geometry& geometry, i16 count, i16 square) {
  const int n = count;
  i16* row = geometry.AdjacencyTable[square];
  for (int i = 0; i < n; ++i) {
    const int a = RandomIndex(geometry.RandomState, n);
    const int b = RandomIndex(geometry.RandomState, n);
    if (a != b) std::swap(row[a], row[b]);
  }
}

void BuildAdjacencyTable(Geometry& geometry) {
  for (auto& row : geometry.AdjacencyTable) {
    for (auto& entry : row)
      entry = kEmpty;
  }
  for (i16 s = 0; s < kSquareCount; ++s) {
    const i16 n = kAdjacencyCount[s];
    for (int k = 0; k < n; ++k)
      geometry.AdjacencyTable[s][k] = kAdjacencyOrder[s][k];
    ShuffleAdjacencyRow(geometry, n, s);
  }
}

void BuildSquareOrder(Geometry& geometry) {
  for (i16 i = 0; i < kSquareCount; ++i)
    geometry.SquareOrder[i] = i;
  for (int i = 0; i < kSquareCount; ++i) {
    const int a = RandomIndex(geometry.RandomState, kSquareCount);
    const int b = RandomIndex(geometry.RandomState, kSquareCount);
    if (a != b) std::swap(geometry.SquareOrder[a], geometry.SquareOrder[b]);
  }
}

}  // namespace talvorn
