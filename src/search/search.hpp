// What the search keeps between its plies and passes: the root's rows, each ply's window and best
// value, and the hooks a caller may watch it through.
#pragma once

#include <array>

#include "board/geometry.hpp"
#include "core/types.hpp"
#include "talvorn/passes.hpp"
#include "talvorn/types.hpp"

namespace talvorn {

inline constexpr bool passesCarryFewerThanTheRows() {
  for (const Pass& pass : kDeeperPasses) {
    if (pass.movesCarried > kMaxRootMoves) return false;
  }
  return true;
}
static_assert(passesCarryFewerThanTheRows());

struct SearchState {
  // The moves the root records in a pass, in recorded order until sorted, then the best of them
  // carried into the next pass; rows beyond the count hold kEmptyRow in every field.
  std::array<RootMove, kMaxRootMoves> rows{};
  std::array<RootMove, kMaxRootMoves> carried{};
  int rowCount = 0;
  // Indexed by ply; unused entries (beta and best at ply 0..1, ply 8) stay untouched.
  float alpha[kMaxPly + 2]{};
  float beta[kMaxPly + 2]{};
  float best[kMaxPly + 2]{};
  float jumpBest[kMaxPly + 2]{};
};

struct Hooks {
  YieldHook yield = nullptr;
  void* yieldContext = nullptr;
  LeafHook leaf = nullptr;
  void* leafContext = nullptr;
};

struct SearchContext {
  const Settings& settings;
  const Geometry& geometry;
  SearchState& search;
  Diagnostics& diagnostics;
  const Hooks& hooks;
};

// A maximizing ply (odd) starts from the lowest score, a minimizing one from the highest.
inline constexpr float startingBest(int ply) {
  return ply % 2 != 0 ? kNoMoveScore : kMinimizeStart;
}
inline constexpr bool better(int ply, float v, float best) {
  return ply % 2 != 0 ? v > best : v < best;
}

}  // namespace talvorn
