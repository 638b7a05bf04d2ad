/*
 * Answers a move request: builds the geometry, loads the board and settings into one OracleState,
 * runs a first search pass and the deeper passes the level allows, then copies the best root move
 * into the result. The passes hand their moves on through the shared SearchState, so the sort,
 * carry and reset between them must keep their order. The state outlives a request, and with it
 * the leaf hook and the random state.
 */
#include "oracle.hpp"

#include <utility>

#include "reference.hpp"
#include "talvorn/passes.hpp"

namespace talvorn::oracle {

void BuildWrittenGeometry(Geometry& geometry) {
  for (int s = 0; s < kSquareCount; ++s) {
    for (int d = 0; d < kMaxLines; ++d) {
      geometry.NeighbourTable[s][d][0] = kNeighbourLines[s][d][0];
      geometry.NeighbourTable[s][d][1] = kNeighbourLines[s][d][1];
    }
    for (int k = 0; k < kMaxNeighbours; ++k)
      geometry.AdjacencyTable[s][k] = kAdjacencyOrder[s][k];
    geometry.SquareOrder[s] = static_cast<i16>(s);
  }
}

// The shuffled adjacency and square order come from the library's buildGeometry, started from the
// random state kept here. The state it leaves is stored back, so successive requests continue one
// sequence. The jump lines keep their written order.
void BuildGeometry(Geometry& geometry) {
  BuildWrittenGeometry(geometry);
  talvorn::Geometry shuffled;
  shuffled.randomState = geometry.RandomState;
  buildGeometry(shuffled);
  for (int s = 0; s < kSquareCount; ++s) {
    for (int k = 0; k < kMaxNeighbours; ++k)
      geometry.AdjacencyTable[s][k] = shuffled.adjacency[s][k];
    geometry.SquareOrder[s] = shuffled.squareOrder[s];
  }
  geometry.RandomState = shuffled.randomState;
}

struct OracleState {
  Position position;
  Settings settings;
  Geometry geometry;
  SearchState search;
  EvalScratch scratch;
  Diagnostics diagnostics;
  Hooks hooks;
};

namespace {

void LoadSettings(Settings& settings, const MoveRequest& request) {
  // Sides 0 and 1 both mean the fox; any other value, such as 2, means the geese.
  settings.EnginePlaysFox = (request.side == 0 || request.side == 1) ? kTrue : kFalse;
  settings.Level = request.level;
  // This is the first pass's depth; RunPasses overwrites it for each deeper pass.
  settings.SearchDepth = static_cast<i16>(firstPassDepth(request.level));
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
      // With several foxes the last one wins, and with none the previous request's square remains,
      // so the caller must check the returned count before searching.
      position.FoxSquare = static_cast<i16>(k);
      ++foxes;
    }
  }
  return foxes;
}

void CapturePass(const SearchState& search, PassRecord& record) {
  record.count = search.RootMoveCount < kMaxRootMoves ? search.RootMoveCount : kMaxRootMoves;
  for (int n = 0; n < record.count; ++n) {
    record.moves[n] =
        RootMove{search.RootMoves[n][0], search.PassMoves[n][0], search.PassMoves[n][1],
                 search.PassMoves[n][2], search.PassMoves[n][3]};
  }
}

// Best first, equal scores in recorded order.
void RankPass(const PassRecord& pass, PassRecord& ranked) {
  ranked = pass;
  // The strict comparison keeps ties stable: scores 3, 5, 5 become 5, 5, 3 with the two fives in
  // their recorded order.
  for (int i = 1; i < ranked.count; ++i) {
    for (int j = i; j > 0 && ranked.moves[j - 1].score < ranked.moves[j].score; --j)
      std::swap(ranked.moves[j - 1], ranked.moves[j]);
  }
}

void RunPasses(OracleState& st, MoveResult& result) {
  RootSearch root(
      {st.position, st.settings, st.geometry, st.search, st.scratch, st.diagnostics, st.hooks});
  root.ResetSearchState();
  root.SearchRootMoves();
  CapturePass(st.search, result.passes[result.passCount++]);
  for (const Pass& pass : kDeeperPasses) {
    // The first pass above the level ends the loop, so the table must list its passes by rising
    // fromLevel.
    if (st.settings.Level < pass.fromLevel) break;
    root.SortPassMoves();
    root.CarryPassMoves();
    root.ResetSearchState();
    // The depth must be set before the research, whose plies compare against it to decide where to
    // evaluate.
    st.settings.SearchDepth = pass.depth;
    root.ResearchBestMoves(pass.movesCarried);
    CapturePass(st.search, result.passes[result.passCount++]);
  }
  // This brings the best move to RootMoves[0], where whereShouldMove reads it.
  root.SortRootMoves();
}

}  // namespace

Oracle::Oracle() : state_(std::make_unique<OracleState>()) {}
Oracle::~Oracle() = default;

void Oracle::setLeafHook(LeafHook hook, void* context) {
  state_->hooks.leaf = hook;
  state_->hooks.leafContext = context;
}

void Oracle::whereShouldMove(const MoveRequest& request, MoveResult& result) {
  OracleState& st = *state_;
  result = MoveResult{};
  st.diagnostics.evaluations = 0;

  // The geometry is built before the fox count is checked, so a refused request also passes
  // through the random state.
  BuildGeometry(st.geometry);
  const int foxes = LoadPosition(st.position, request.board);
  LoadSettings(st.settings, request);
  if (foxes != 1) {
    result.status = foxes == 0 ? MoveStatus::NoFox : MoveStatus::SeveralFoxes;
    return;
  }
  RunPasses(st, result);
  RankPass(result.passes[result.passCount - 1], result.ranked);
  result.evaluations = st.diagnostics.evaluations;

  const auto& best = st.search.RootMoves[0];
  // A root row holds piece, target and score. If the best score does not exceed the limit, those
  // result fields keep the defaults set at the start.
  if (best[2] > kQualifyingScoreAbove) {
    result.status = MoveStatus::Found;
    result.piece = best[0];
    result.target = best[1];
    result.score = best[2];
  } else {
    result.status = MoveStatus::NoMove;
  }
}

}  // namespace talvorn::oracle
