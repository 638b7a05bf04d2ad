// The move request and the Engine object around the engine state.
#include "talvorn/engine.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "engine/state.hpp"
#include "eval/evaluation.hpp"
#include "eval/explain.hpp"
#include "search/root.hpp"
#include "talvorn/passes.hpp"

namespace talvorn {

// Runs one move request from a board to a result, and wraps the state it works on in the Engine
// object. runRequest clears the result, builds the geometry, loads position and settings, then
// lets runPasses search the root moves once and re-search the carried ones at the depths of the
// deeper passes. Each finished pass is copied into the result, so a search ended by SearchStopped
// can still answer from it. The evaluation entries load a Position and Settings of their own and
// leave those of the last request alone.
const char* describe(MoveStatus status) {
  switch (status) {
    case MoveStatus::Found:
      return "move found";
    case MoveStatus::NoFox:
      return "the board holds no fox";
    case MoveStatus::SeveralFoxes:
      return "the board holds more than one fox";
    case MoveStatus::NoMove:
      return "no move qualifies";
    case MoveStatus::Stopped:
      return "stopped before the search finished";
  }
  return "unknown status";
}

namespace {

void loadSettings(Settings& settings, const MoveRequest& request) {
  // Sides 0 and 1 both mean the engine plays the fox; any other value, a negative one included,
  // means the geese.
  settings.enginePlaysFox = request.side == 0 || request.side == 1;
  settings.level = request.level;
  // runPasses overwrites this depth for every deeper pass, so each request has to set it back to
  // the first pass's.
  settings.searchDepth = static_cast<i16>(firstPassDepth(request.level));
  settings.geeseEvalMode = request.geeseEvalMode;
  settings.jumpsOnly = request.jumpsOnly != 0;
  settings.barredGoose = request.barredGoose;
  settings.barredTarget = request.barredTarget;
  settings.heldGooseA = request.heldGooseA;
  settings.releaseA = request.releaseA;
  settings.heldGooseB = request.heldGooseB;
  settings.releaseB = request.releaseB;
}

// Reads the geese and the fox off a board; returns the number of squares holding the fox.
int loadPosition(Position& position, const Board& board) {
  int foxes = 0;
  // The state is reused between requests: without this reset the last board's geese would stay in
  // the set and the count would run on from them.
  position = Position{};
  for (int s = 0; s < kSquareCount; ++s) {
    if (isGoose(board[s])) {
      position.geese |= bit(s);
      ++position.gooseCount;
    }
    if (board[s] == kFoxCode) {
      // With several foxes the last one in square order stays here, and with none the square stays
      // 0, so the position means something only when the returned count is 1.
      position.fox = static_cast<i16>(s);
      ++foxes;
    }
  }
  return foxes;
}

void capturePass(const SearchState& search, PassRecord& record) {
  // Rows past kMaxRootMoves are left out of the record. The rows are copied in the order they
  // stand, so whoever needs a ranking sorts the copy.
  record.count = std::min(search.rowCount, kMaxRootMoves);
  std::copy_n(search.rows.begin(), record.count, record.moves.begin());
}

// The first row of the highest score: the one the sort of the pass's rows would put first.
const RootMove* bestOfPass(const PassRecord& record) {
  // Stays null for a record without rows, which the caller has to test for.
  const RootMove* best = nullptr;
  for (const RootMove& move : record.view()) {
    if (best == nullptr || move.score > best->score) best = &move;
  }
  return best;
}

// Tells the caller of a request what each finished pass found. Without a callback it does nothing,
// not even read the clock.
class PassReporter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PassReporter(const PassCallback& onPass)
      : onPass_(onPass), start_(onPass ? Clock::now() : Clock::time_point{}) {}

  void report(const EngineState& st, const MoveResult& result) const {
    if (!onPass_) return;
    PassProgress progress;
    progress.passes = result.passCount;
    progress.depth = st.settings.searchDepth;
    // capturePass has already raised passCount, so the pass just finished is at passCount - 1;
    // calling report before the first capture would index below the array. When no row scores
    // above the bar, hasMove is left as it was initialised.
    if (const RootMove* best = bestOfPass(result.passes[result.passCount - 1]);
        best != nullptr && best->score > kQualifyingScoreAbove) {
      progress.hasMove = true;
      progress.best = *best;
    }
    progress.evaluations = st.diagnostics.evaluations;
    progress.elapsed = Clock::now() - start_;
    onPass_(progress);
  }

 private:
  // Held by reference: the callback belongs to the caller's StopCondition, which must outlive the
  // reporter.
  const PassCallback& onPass_;
  Clock::time_point start_;
};

// F is true when the engine plays the fox. The rows are sorted before they are carried over, and
// reset only after that, so the next pass starts afresh without losing the ranking it works from.
template <bool F>
void runPasses(EngineState& st, const Board& codes, MoveResult& result,
               const PassReporter& reporter) {
  RootSearch<F> root({st.settings, st.geometry, st.search, st.diagnostics, st.hooks, st.stop},
                     st.position, codes);
  root.resetRows();
  root.searchRootMoves();
  // The pass is counted only here, after its search has returned. If the search throws, passCount
  // still tells the number of finished passes.
  capturePass(st.search, result.passes[result.passCount++]);
  reporter.report(st, result);
  for (const Pass& pass : kDeeperPasses) {
    // The first pass that asks for a higher level ends the loop, so later entries of kDeeperPasses
    // are not looked at, even one with a lower fromLevel.
    if (st.settings.level < pass.fromLevel) break;
    root.sortRows();
    root.carryRows();
    root.resetRows();
    // Set before the re-search and the report: the geese's evaluation tests for depth 0, and the
    // reporter passes this value on as the pass's depth.
    st.settings.searchDepth = pass.depth;
    root.researchCarriedMoves(pass.movesCarried);
    capturePass(st.search, result.passes[result.passCount++]);
    reporter.report(st, result);
  }
  // Puts the best row first, where runRequest reads its answer from rows[0].
  root.sortRows();
}

// A stopped search answers with the best move it has: the last finished pass's, or else the best
// of the moves the first pass had scored.
void finishStopped(const EngineState& st, MoveResult& result) {
  result.status = MoveStatus::Stopped;
  result.evaluations = st.diagnostics.evaluations;
  if (result.passCount > 0) {
    result.ranked = result.passes[result.passCount - 1];
  } else {
    capturePass(st.search, result.ranked);
  }
  // The records hold their rows unsorted, so the best move is at index 0 only after this.
  sortByScore({result.ranked.moves.data(), static_cast<std::size_t>(result.ranked.count)});
  if (result.ranked.count == 0 || result.ranked.moves[0].score <= kQualifyingScoreAbove) return;
  const RootMove& best = result.ranked.moves[0];
  result.bestSoFar = true;
  result.piece = best.piece;
  result.target = best.target;
  result.score = best.score;
}

}  // namespace

void runRequest(EngineState& st, const MoveRequest& request, MoveResult& result,
                const StopCondition& stop) {
  result = MoveResult{};
  // Evaluations are counted per request, while the error number and count run on over the life of
  // the state.
  st.diagnostics.evaluations = 0;

  buildGeometry(st.geometry);
  const int foxes = loadPosition(st.position, request.board);
  loadSettings(st.settings, request);
  // Anything but one fox ends the request here, before a search starts, with only the status set
  // in the result.
  if (foxes != 1) {
    result.status = foxes == 0 ? MoveStatus::NoFox : MoveStatus::SeveralFoxes;
    return;
  }

  st.stop.arm(stop);
  const PassReporter reporter(stop.onPass);
  try {
    st.stop.lookNow();
    // The side is known only at run time but is a template argument of the search, so both
    // instances are named here.
    if (st.settings.enginePlaysFox) {
      runPasses<true>(st, request.board, result, reporter);
    } else {
      runPasses<false>(st, request.board, result, reporter);
    }
  } catch (const SearchStopped&) {
    finishStopped(st, result);
    return;
  }
  // At least one pass is recorded whenever runPasses returns, so the index is never negative.
  result.ranked = result.passes[result.passCount - 1];
  sortByScore({result.ranked.moves.data(), static_cast<std::size_t>(result.ranked.count)});
  result.evaluations = st.diagnostics.evaluations;

  const RootMove& best = st.search.rows[0];
  // The score must be strictly above the bar; one equal to it gives NoMove, records an internal
  // error and leaves the move fields at their defaults.
  if (best.score > kQualifyingScoreAbove) {
    result.status = MoveStatus::Found;
    result.piece = best.piece;
    result.target = best.target;
    result.score = best.score;
  } else {
    result.status = MoveStatus::NoMove;
    st.diagnostics.report(internal_error::kNoQualifyingMove);
  }
}

Engine::Engine() : state_(std::make_unique<EngineState>()) {}
Engine::~Engine() = default;
// Copies the whole state, hooks and their context pointers included, so both engines then call the
// same hooks. Copying from a moved-from engine throws.
Engine::Engine(const Engine& other) : state_(std::make_unique<EngineState>(other.state())) {}
Engine& Engine::operator=(const Engine& other) {
  // Also lets a moved-from engine be assigned to itself without the exception other.state() would
  // throw.
  if (this == &other) return *this;
  // A moved-from engine has no state to copy into, so it gets a new one and is usable again.
  if (state_) {
    *state_ = other.state();
  } else {
    state_ = std::make_unique<EngineState>(other.state());
  }
  return *this;
}
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;

MoveResult Engine::whereShouldMove(const MoveRequest& request) {
  MoveResult result;
  whereShouldMove(request, result);
  return result;
}

void Engine::whereShouldMove(const MoveRequest& request, MoveResult& result) {
  runRequest(state(), request, result);
}

MoveResult Engine::whereShouldMove(const MoveRequest& request, const StopCondition& stop) {
  MoveResult result;
  whereShouldMove(request, result, stop);
  return result;
}

void Engine::whereShouldMove(const MoveRequest& request, MoveResult& result,
                             const StopCondition& stop) {
  runRequest(state(), request, result, stop);
}

// Const, yet hands out a mutable state, because the engine only points to it; the const getters
// rely on this.
EngineState& Engine::state() const {
  if (!state_) throw std::logic_error("this Engine was moved from; assign an engine to it first");
  return *state_;
}

namespace {

// An evaluation outside a request: the board must hold exactly one fox.
void loadEvaluation(const Board& board, bool enginePlaysFox, std::int16_t searchDepth,
                    std::int16_t geeseEvalMode, Position& position, Settings& settings) {
  if (loadPosition(position, board) != 1)
    throw std::invalid_argument("a board to evaluate must hold exactly one fox");
  settings.enginePlaysFox = enginePlaysFox;
  settings.searchDepth = searchDepth;
  settings.geeseEvalMode = geeseEvalMode;
}

}  // namespace

float Engine::evaluate(const Board& board, bool enginePlaysFox, std::int16_t searchDepth,
                       std::int16_t geeseEvalMode) {
  // Called only for its check: a moved-from engine throws here too, although the evaluation itself
  // needs nothing from the state.
  state();
  Position position;
  Settings settings;
  loadEvaluation(board, enginePlaysFox, searchDepth, geeseEvalMode, position, settings);
  return talvorn::evaluate(position, settings);
}

EvaluationDetail Engine::explainEvaluation(const Board& board, bool enginePlaysFox,
                                           std::int16_t searchDepth, std::int16_t geeseEvalMode) {
  state();
  Position position;
  Settings settings;
  loadEvaluation(board, enginePlaysFox, searchDepth, geeseEvalMode, position, settings);
  return talvorn::explainEvaluation(position, settings);
}

// Rebuilds the engine's own geometry, not a copy of it, and then copies the tables out.
ShuffledTables Engine::buildTables() {
  Geometry& geometry = state().geometry;
  buildGeometry(geometry);
  ShuffledTables tables;
  for (int s = 0; s < kSquareCount; ++s) {
    std::copy_n(geometry.adjacency[s], kMaxNeighbours, tables.adjacency[s].begin());
    tables.squareOrder[s] = geometry.squareOrder[s];
  }
  return tables;
}

void Engine::setYieldHook(YieldHook hook, void* context) {
  state().hooks.yield = hook;
  state().hooks.yieldContext = context;
}

void Engine::setLeafHook(LeafHook hook, void* context) {
  state().hooks.leaf = hook;
  state().hooks.leafContext = context;
}

std::uint32_t Engine::generatorState() const {
  return state().geometry.randomState;
}
// Keeps the number from an earlier request until another error replaces it; a successful request
// does not clear it.
int Engine::lastInternalError() const {
  return state().diagnostics.lastError;
}
std::uint64_t Engine::internalErrorCount() const {
  return state().diagnostics.errorCount;
}
std::size_t Engine::stateSize() {
  return sizeof(EngineState);
}

}  // namespace talvorn
