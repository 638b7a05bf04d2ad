/*
 * Converts the board array into a goose bit set, taking the fox's square and goose count as
 * stored.
 */
#include "eval/fast_eval.hpp"

namespace talvorn::fast {

FastPosition FromPosition(const Position& position) {
  FastPosition p;
  for (int s = 0; s < kSquareCount; ++s) {
    if (isGoose(position.Board[s])) p.geese |= Bit(s);
  }
  p.fox = position.FoxSquare;
  p.gooseCount = position.GooseCount;
  return p;
}

}  // namespace talvorn::fast
