// The engine's working state, split by who may touch it. An EngineState is everything a loaded
// library keeps; two of them share nothing.
#pragma once

#include "board/geometry.hpp"
#include "core/types.hpp"
#include "search/search.hpp"
#include "talvorn/types.hpp"

namespace talvorn {

struct EngineState {
  Position position;
  Settings settings;
  Geometry geometry;
  SearchState search;
  Diagnostics diagnostics;
  Hooks hooks;
  StopWatch stop;
};

// The move request of Engine::whereShouldMove, on a state of the caller's.
void runRequest(EngineState& state, const MoveRequest& request, MoveResult& result,
                const StopCondition& stop = {});

}  // namespace talvorn
