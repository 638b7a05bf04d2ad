// TALVORN C++ API: one Engine per independent player. Two engines share nothing, so each may run
// on its own thread; one engine must not be used by two threads at once. An engine that has been
// moved from throws std::logic_error on every call until another engine is assigned to it.
#pragma once

#include <cstdint>
#include <memory>

#include "talvorn/types.hpp"

namespace talvorn {

struct EngineState;

class Engine {
 public:
  Engine();  // the state of a freshly loaded library: generator all ones
  ~Engine();
  Engine(const Engine& other);
  Engine& operator=(const Engine& other);
  Engine(Engine&&) noexcept;
  Engine& operator=(Engine&&) noexcept;

  // One move request: builds the random tables, searches, and reports the engine's choice.
  MoveResult whereShouldMove(const MoveRequest& request);
  // The same, filling a result the caller owns (no allocation at all).
  void whereShouldMove(const MoveRequest& request, MoveResult& result);
  // The same, given up when `stop` holds: the result then says MoveStatus::Stopped, promptly (the
  // condition is looked at every few thousand evaluations and after every root move). A request
  // that is not stopped gives exactly what it gives without a condition.
  MoveResult whereShouldMove(const MoveRequest& request, const StopCondition& stop);
  void whereShouldMove(const MoveRequest& request, MoveResult& result, const StopCondition& stop);

  // Static evaluation of a board as the search would score it as a leaf. The board must hold
  // exactly one fox; the goose count is the number of geese on it.
  float evaluate(const Board& board, bool enginePlaysFox, std::int16_t searchDepth,
                 std::int16_t geeseEvalMode);
  EvaluationDetail explainEvaluation(const Board& board, bool enginePlaysFox,
                                     std::int16_t searchDepth, std::int16_t geeseEvalMode);

  // Builds the tables exactly as the next move request would, drawing the same numbers.
  ShuffledTables buildTables();

  void setYieldHook(YieldHook hook, void* context);
  void setLeafHook(LeafHook hook, void* context);

  std::uint32_t generatorState() const;
  // The number of the internal error most recently reported, 0 if none since construction.
  int lastInternalError() const;
  std::uint64_t internalErrorCount() const;

  static std::size_t stateSize();

 private:
  EngineState& state() const;

  std::unique_ptr<EngineState> state_;
};

}  // namespace talvorn
