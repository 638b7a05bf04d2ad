// The engine's working state, split by who may touch it. An EngineState is everything a loaded
// library keeps; two of them share nothing.
#pragma once

#include <cstdint>

#include "board/geometry.hpp"
#include "core/types.hpp"
#include "eval/evaluation.hpp"
#include "search/search.hpp"
#include "talvorn/types.hpp"

namespace talvorn {

struct EngineState {
  Position position;
  Settings settings;
  Geometry geometry;
  SearchState search;
  EvalScratch scratch;
  Diagnostics diagnostics;
  Hooks hooks;
  // Tables for standalone evaluations: the counts never depend on the shuffled order.
  Geometry unshuffled;
};

// Which plies a request searches with: the engine's own, or the reference plies it was first
// written with (for measuring one against the other and for differential tests). Both give the
// same result, bit for bit.
enum class SearchPath : std::uint8_t { Fast, Reference };

// The move request of Engine::whereShouldMove, on a state of the caller's.
void RunRequest(EngineState& state, const MoveRequest& request, MoveResult& result,
                SearchPath path);

}  // namespace talvorn
