// Along random games, the search makes and undoes every move in place: after each root move the
// plies hold the position they were handed, and after each pass the root holds the request's.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "board/geometry.hpp"
#include "search/root.hpp"
#include "test_support.hpp"

namespace talvorn {
namespace {

Position PositionOf(const Board& board) {
  Position p;
  for (int s = 0; s < kSquareCount; ++s) {
    if (test::IsGoose(board[s])) {
      p.geese |= bit(s);
      ++p.gooseCount;
    }
    if (board[s] == kFoxCode) p.fox = static_cast<i16>(s);
  }
  return p;
}

// Runs one request's passes by hand, checking the positions after every step.
template <bool kFox>
void SearchAndCheck(const Board& board, int level, Geometry& geometry) {
  Settings settings;
  settings.enginePlaysFox = kFox;
  settings.level = static_cast<i16>(level);
  settings.searchDepth = static_cast<i16>(firstPassDepth(level));
  SearchState search;
  Diagnostics diagnostics;
  Hooks hooks;
  StopWatch stop;
  buildGeometry(geometry);
  const Position before = PositionOf(board);
  RootSearch<kFox> root({settings, geometry, search, diagnostics, hooks, stop}, before, board);
  root.resetRows();
  root.searchRootMoves();
  ASSERT_EQ(root.position(), before);
  for (const Pass& pass : kDeeperPasses) {
    if (level < pass.fromLevel) break;
    root.sortRows();
    root.carryRows();
    root.resetRows();
    settings.searchDepth = pass.depth;
    root.researchCarriedMoves(pass.movesCarried);
    ASSERT_EQ(root.position(), before);
  }

  // Each move of the side to move, handed to the plies as the root hands its moves down: the
  // plies search below it and must hold it again when they return.
  Plies<kFox> plies({settings, geometry, search, diagnostics, hooks, stop});
  settings.searchDepth = static_cast<i16>(firstPassDepth(level));
  const auto moves = kFox ? test::FoxMoves(board) : test::GeeseMoves(board);
  for (const test::Move& move : moves) {
    Board after = board;
    test::Apply(after, move);
    const Position handed = PositionOf(after);
    if (move.over >= 0 && handed.gooseCount >= kFewestGeese) {
      search.jumpBest[1] = kNoMoveScore;
      search.alpha[2] = kOpenLow;
      search.beta[2] = kOpenHigh;
      plies.continueFoxJumpsAtRoot(handed);
    } else if (move.over < 0) {
      plies.searchAfterRootStep(handed);
    }
    ASSERT_EQ(plies.position(), handed) << "move " << move.from << "-" << move.target;
  }
  EXPECT_EQ(diagnostics.errorCount, 0u);
}

TEST(MakeAndUndo, RandomGamesLeaveEveryPositionAsItWas) {
  std::mt19937 random(5150);
  Geometry geometry;
  int positions = 0;
  for (int game = 0; game < 12; ++game) {
    Board board = test::MakeBoard(4, {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32});
    bool foxToMove = false;
    for (int turn = 0; turn < 40; ++turn) {
      const int level = static_cast<int>(random() % 5);
      if (foxToMove) {
        SearchAndCheck<true>(board, level, geometry);
      } else {
        SearchAndCheck<false>(board, level, geometry);
      }
      if (HasFatalFailure()) return;
      ++positions;
      const std::vector<test::Move> moves =
          foxToMove ? test::FoxMoves(board) : test::GeeseMoves(board);
      if (moves.empty() || test::CountGeese(board) < kFewestGeese) break;
      test::Apply(board, moves[random() % moves.size()]);
      foxToMove = !foxToMove;
    }
  }
  EXPECT_GT(positions, 200);
}

}  // namespace
}  // namespace talvorn
