// The position and the settings of one request, and the engine's record of internal errors:
// what every layer above reads.
#pragma once

#include <array>
#include <cstdint>

#include "core/conventions.hpp"

namespace talvorn {

struct Position {
  std::array<i16, kSquareCount> Board{};
  i16 FoxSquare = 0;
  i16 GooseCount = 0;
};

struct Settings {
  i16 EnginePlaysFox = kTrue;
  i16 Level = 0;
  i16 SearchDepth = 0;
  i16 JumpsOnly = 0;
  i16 GeeseEvalMode = 0;
  i16 BarredGoose = -1;
  i16 BarredTarget = -1;
  i16 HeldGooseA = -1;
  i16 ReleaseA = 0;
  i16 HeldGooseB = -1;
  i16 ReleaseB = 0;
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
