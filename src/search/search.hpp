// What the search keeps between its plies and passes: the root's rows, each ply's window and best
// value, and the hooks a caller may watch it through.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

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

// Thrown from inside the search when its stop condition holds; the request catches it.
struct SearchStopped {};

// Looks at a request's stop condition once kEvaluationsPerLook more evaluations are made, and when
// asked; a request without a condition never looks.
class StopWatch {
 public:
  static constexpr std::uint64_t kEvaluationsPerLook = 1024;

  void arm(const StopCondition& stop) {
    deadline_ = stop.deadline;
    cancel_ = stop.cancel;
    armed_ = deadline_.has_value() || cancel_ != nullptr;
  }
  // The evaluation count at which to look first, and after a look at `evaluations`, next.
  std::uint64_t firstLook() const { return armed_ ? kEvaluationsPerLook : kNever; }
  std::uint64_t lookAfter(std::uint64_t evaluations) const {
    lookNow();
    return evaluations + kEvaluationsPerLook;
  }
  void lookNow() const {
    if (armed_ && holds()) throw SearchStopped{};
  }
  bool holds() const {
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) return true;
    return deadline_ && std::chrono::steady_clock::now() >= *deadline_;
  }

 private:
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  const std::atomic<bool>* cancel_ = nullptr;
  bool armed_ = false;
};

struct SearchContext {
  const Settings& settings;
  const Geometry& geometry;
  SearchState& search;
  Diagnostics& diagnostics;
  const Hooks& hooks;
  StopWatch& stop;
};

// A maximizing ply (odd) starts from the lowest score, a minimizing one from the highest.
inline constexpr float startingBest(int ply) {
  return ply % 2 != 0 ? kNoMoveScore : kMinimizeStart;
}
inline constexpr bool better(int ply, float v, float best) {
  return ply % 2 != 0 ? v > best : v < best;
}

}  // namespace talvorn
