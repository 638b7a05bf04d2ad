// The move request and the Engine object around the engine state.
#include "talvorn/engine.hpp"

#include <algorithm>

#include "board/geometry.hpp"
#include "engine/state.hpp"
#include "eval/evaluation.hpp"
#include "eval/fast_eval.hpp"
#include "search/fast_plies.hpp"
#include "search/search.hpp"

namespace talvorn {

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
  }
  return "unknown status";
}

namespace {

void LoadSettings(Settings& settings, const MoveRequest& request) {
  settings.EnginePlaysFox = (request.side == 0 || request.side == 1) ? kTrue : kFalse;
  settings.Level = request.level;
  settings.SearchDepth = request.level < 3 ? request.level : static_cast<i16>(3);
  settings.GeeseEvalMode = request.geeseEvalMode;
  settings.JumpsOnly = request.jumpsOnly;
  settings.BarredGoose = request.barredGoose;
  settings.BarredTarget = request.barredTarget;
  settings.HeldGooseA = request.heldGooseA;
  settings.ReleaseA = request.releaseA;
  settings.HeldGooseB = request.heldGooseB;
  settings.ReleaseB = request.releaseB;
}

// Counts the pieces; returns the number of squares holding the fox.
int LoadPosition(Position& position, const Board& board) {
  int foxes = 0;
  position.GooseCount = 0;
  for (int k = 0; k < kSquareCount; ++k) {
    position.Board[k] = board[k];
    if (isGoose(board[k])) ++position.GooseCount;
    if (board[k] == kFoxCode) {
      position.FoxSquare = static_cast<i16>(k);
      ++foxes;
    }
  }
  return foxes;
}

void CapturePass(const SearchState& search, PassRecord& record) {
  record.count = std::min<int>(search.RootMoveCount, kMaxRootMoves);
  for (int n = 0; n < record.count; ++n) {
    record.moves[n] =
        RootMove{search.RootMoves[n][0], search.PassMoves[n][0], search.PassMoves[n][1],
                 search.PassMoves[n][2], search.PassMoves[n][3]};
  }
}

// Best first, equal scores in recorded order: the order the root's own sort gives.
void RankPass(const PassRecord& pass, PassRecord& ranked) {
  ranked = pass;
  for (int i = 1; i < ranked.count; ++i) {
    const RootMove move = ranked.moves[i];
    int j = i;
    while (j > 0 && ranked.moves[j - 1].score < move.score) {
      ranked.moves[j] = ranked.moves[j - 1];
      --j;
    }
    ranked.moves[j] = move;
  }
}

Geometry UnshuffledGeometry() {
  Geometry geometry;
  BuildNeighbourTable(geometry);
  for (int s = 0; s < kSquareCount; ++s) {
    for (int k = 0; k < 8; ++k)
      geometry.AdjacencyTable[s][k] = kAdjacencyOrder[s][k];
  }
  return geometry;
}

}  // namespace

Engine::Engine() : state_(std::make_unique<EngineState>()) {
  state_->unshuffled = UnshuffledGeometry();
}
Engine::~Engine() = default;
Engine::Engine(const Engine& other) : state_(std::make_unique<EngineState>(*other.state_)) {}
Engine& Engine::operator=(const Engine& other) {
  if (this != &other) *state_ = *other.state_;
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
  RunRequest(*state_, request, result, SearchPath::Fast);
}

namespace {

template <class Plies>
void RunPasses(EngineState& st, MoveResult& result) {
  RootSearch<Plies> root(
      {st.position, st.settings, st.geometry, st.search, st.scratch, st.diagnostics, st.hooks});
  root.ResetSearchState();
  root.SearchRootMoves();
  CapturePass(st.search, result.passes[result.passCount++]);
  for (const i16 depth : {i16{5}, i16{7}}) {
    const i16 levelAbove = depth == 5 ? 3 : 5;
    if (st.settings.Level <= levelAbove) break;
    root.SortPassMoves();
    root.CarryPassMoves();
    root.ResetSearchState();
    st.settings.SearchDepth = depth;
    root.ResearchBestMoves();
    CapturePass(st.search, result.passes[result.passCount++]);
  }
  root.SortRootMoves();
}

}  // namespace

void RunRequest(EngineState& st, const MoveRequest& request, MoveResult& result, SearchPath path) {
  result = MoveResult{};
  st.diagnostics.evaluations = 0;

  BuildGeometry(st.geometry);
  const int foxes = LoadPosition(st.position, request.board);
  LoadSettings(st.settings, request);
  if (foxes != 1) {
    result.status = foxes == 0 ? MoveStatus::NoFox : MoveStatus::SeveralFoxes;
    return;
  }

  if (path == SearchPath::Reference) {
    RunPasses<ReferencePlies>(st, result);
  } else if (st.settings.EnginePlaysFox != 0) {
    RunPasses<FastPlies<true>>(st, result);
  } else {
    RunPasses<FastPlies<false>>(st, result);
  }
  RankPass(result.passes[result.passCount - 1], result.ranked);
  result.evaluations = st.diagnostics.evaluations;

  const auto& best = st.search.RootMoves[0];
  if (best[2] > kQualifyingScoreAbove) {
    result.status = MoveStatus::Found;
    result.piece = best[0];
    result.target = best[1];
    result.score = best[2];
  } else {
    result.status = MoveStatus::NoMove;
    st.diagnostics.report(internal_error::kNoQualifyingMove);
  }
}

namespace {

float EvaluateBoard(EngineState& st, const Board& board, bool enginePlaysFox, i16 searchDepth,
                    i16 geeseEvalMode, EvaluationDetail* detail) {
  Position position;
  const int foxes = LoadPosition(position, board);
  Settings settings;
  settings.EnginePlaysFox = enginePlaysFox ? kTrue : kFalse;
  settings.SearchDepth = searchDepth;
  settings.GeeseEvalMode = geeseEvalMode;
  if (foxes == 1 && detail == nullptr)
    return fast::EvaluatePosition(fast::FromPosition(position), settings);
  return EvaluatePosition({position, st.unshuffled, settings, st.scratch}, detail);
}

}  // namespace

float Engine::evaluate(const Board& board, bool enginePlaysFox, std::int16_t searchDepth,
                       std::int16_t geeseEvalMode) {
  return EvaluateBoard(*state_, board, enginePlaysFox, searchDepth, geeseEvalMode, nullptr);
}

EvaluationDetail Engine::explainEvaluation(const Board& board, bool enginePlaysFox,
                                           std::int16_t searchDepth, std::int16_t geeseEvalMode) {
  EvaluationDetail detail;
  EvaluateBoard(*state_, board, enginePlaysFox, searchDepth, geeseEvalMode, &detail);
  return detail;
}

Tables Engine::buildTables() {
  Geometry& geometry = state_->geometry;
  BuildGeometry(geometry);
  Tables tables;
  for (int s = 0; s < kSquareCount; ++s) {
    for (int k = 0; k < 8; ++k)
      tables.adjacency[s][k] = geometry.AdjacencyTable[s][k];
    tables.squareOrder[s] = geometry.SquareOrder[s];
  }
  return tables;
}

void Engine::setYieldHook(YieldHook hook, void* context) {
  state_->hooks.yield = hook;
  state_->hooks.yieldContext = context;
}

void Engine::setLeafHook(LeafHook hook, void* context) {
  state_->hooks.leaf = hook;
  state_->hooks.leafContext = context;
}

std::uint32_t Engine::generatorState() const {
  return state_->geometry.RandomState;
}
int Engine::lastInternalError() const {
  return state_->diagnostics.lastError;
}
std::uint64_t Engine::internalErrorCount() const {
  return state_->diagnostics.errorCount;
}
std::size_t Engine::stateSize() {
  return sizeof(EngineState);
}

}  // namespace talvorn
