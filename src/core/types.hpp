// The position and the settings of one request, and the engine's record of internal errors:
// what every layer above reads.
#pragma once

#include <cstdint>

#include "core/conventions.hpp"
#include "talvorn/square_set.hpp"

namespace talvorn {

// The engine's one position: every condition the search and the evaluation test is "a goose
// here", "the fox here" or "empty here", so the geese's set and the fox's square are the whole
// position; the geese's own codes matter only at the root, which reads them from the request.
struct Position {
  SquareSet geese = 0;
  i16 fox = 0;
  i16 gooseCount = 0;

  constexpr SquareSet occupied() const { return geese | bit(fox); }
  constexpr SquareSet empty() const { return kAllSquares & ~occupied(); }
  friend constexpr bool operator==(const Position&, const Position&) = default;
};

struct Settings {
  bool enginePlaysFox = true;
  bool jumpsOnly = false;
  i16 level = 0;
  i16 searchDepth = 0;
  i16 geeseEvalMode = 0;
  i16 barredGoose = -1;
  i16 barredTarget = -1;
  i16 heldGooseA = -1;
  i16 releaseA = 0;
  i16 heldGooseB = -1;
  i16 releaseB = 0;
};

struct Diagnostics {
  int lastError = 0;
  std::uint64_t errorCount = 0;
  std::uint64_t evaluations = 0;

  void report(int number) {
    lastError = number;
    ++errorCount;
  }
};

}  // namespace talvorn
