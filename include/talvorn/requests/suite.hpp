// The fixed benchmark suite: start, middle game and endgame positions, both sides, levels 3, 5
// and 6, played in this order on one freshly created engine. The total number of evaluations is
// the suite's signature: any change of behaviour changes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "talvorn/engine.hpp"

namespace talvorn::requests {

struct SuiteCase {
  std::string_view position;  // "start", "middle", "endgame"
  std::int16_t side;          // 0 fox, 2 geese
  std::int16_t level;
  Board board;
};

std::span<const SuiteCase> suiteCases();

struct CaseResult {
  const SuiteCase* suiteCase;
  MoveResult result;
  std::chrono::nanoseconds time;
};

struct SuiteRun {
  std::vector<CaseResult> cases;
  std::uint64_t evaluations = 0;
  std::chrono::nanoseconds time{};
};

// Runs the whole suite once on a fresh engine.
SuiteRun runSuite();

// Runs the whole suite once through any player of move requests, such as another engine to
// measure against.
using MoveFunction = std::function<void(const MoveRequest&, MoveResult&)>;
SuiteRun runSuite(const MoveFunction& move);

// The signature the suite must always give.
inline constexpr std::uint64_t kSuiteSignature = 1027228;

}  // namespace talvorn::requests
