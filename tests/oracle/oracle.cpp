#include "oracle.hpp"

#include "engine/state.hpp"

namespace talvorn::oracle {

struct OracleState {
  EngineState engine;
};

Oracle::Oracle() : state_(std::make_unique<OracleState>()) {}
Oracle::~Oracle() = default;

void Oracle::whereShouldMove(const MoveRequest& request, MoveResult& result) {
  RunRequest(state_->engine, request, result, SearchPath::Reference);
}

}  // namespace talvorn::oracle
