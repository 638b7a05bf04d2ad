#include "board/geometry.hpp"

#include <utility>

#include "board/random.hpp"

namespace talvorn {

// n random transpositions among the first n slots: two draws each, exchanged or not. Not a uniform
// shuffle, and the written order of the row is part of the result.
void shuffleAdjacencyRow(Geometry& geometry, i16 count, i16 square) {
  const int n = count;
  i16* row = geometry.adjacency[square];
  for (int i = 0; i < n; ++i) {
    const int a = randomIndex(geometry.randomState, n);
    const int b = randomIndex(geometry.randomState, n);
    if (a != b) std::swap(row[a], row[b]);
  }
}

void writtenAdjacency(Geometry& geometry) {
  for (int s = 0; s < kSquareCount; ++s) {
    for (int k = 0; k < kMaxNeighbours; ++k)
      geometry.adjacency[s][k] = kAdjacencyOrder[s][k];
  }
}

void buildAdjacencyTable(Geometry& geometry) {
  writtenAdjacency(geometry);
  for (i16 s = 0; s < kSquareCount; ++s)
    shuffleAdjacencyRow(geometry, kAdjacencyCount[s], s);
}

void buildSquareOrder(Geometry& geometry) {
  for (i16 i = 0; i < kSquareCount; ++i)
    geometry.squareOrder[i] = i;
  for (int i = 0; i < kSquareCount; ++i) {
    const int a = randomIndex(geometry.randomState, kSquareCount);
    const int b = randomIndex(geometry.randomState, kSquareCount);
    if (a != b) std::swap(geometry.squareOrder[a], geometry.squareOrder[b]);
  }
}

}  // namespace talvorn
