// Making and undoing moves in place on the position.
#pragma once

#include "reference.hpp"

namespace talvorn::oracle {

// Returns the captured goose's code, for the undo.
inline i16 MakeCapture(Position& pos, i16 from, i16 over, i16 target) {
  const i16 captured = pos.Board[over];
  pos.Board[from] = kEmpty;
  pos.Board[target] = kFoxCode;
  pos.Board[over] = kEmpty;
  pos.FoxSquare = target;
  --pos.GooseCount;
  return captured;
}

inline void UndoCapture(Position& pos, i16 from, i16 over, i16 target, i16 captured) {
  ++pos.GooseCount;
  pos.Board[from] = kFoxCode;
  pos.Board[target] = kEmpty;
  pos.Board[over] = captured;
  pos.FoxSquare = from;
}

inline void MakeFoxStep(Position& pos, i16 from, i16 target) {
  pos.Board[from] = kEmpty;
  pos.Board[target] = kFoxCode;
  pos.FoxSquare = target;
}

inline void UndoFoxStep(Position& pos, i16 from, i16 target) {
  pos.Board[from] = kFoxCode;
  pos.Board[target] = kEmpty;
  pos.FoxSquare = from;
}

}  // namespace talvorn::oracle
