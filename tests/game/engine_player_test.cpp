/*
 * Tests how the engine is tied to the game: positions turned into engine boards, and engine
 * answers turned into turns. The search tests set up a Game, hand it to playEngineTurn, then look
 * at both the turn returned and the Game, where that turn has already been played. The codes and
 * the step-back bar are checked without a search.
 */
#include "talvorn/game/engine_player.hpp"

#include <gtest/gtest.h>

#include <set>

#include "talvorn/game/notation.hpp"

namespace talvorn::game {
namespace {

Position at(const char* text) {
  return parsePosition(text).position;
}

TEST(EnginePlayer, EveryGooseGetsItsOwnCodeAndNoneIsTheFox) {
  const Position p = at(".../.F./......./GGGGGGG/GGGGGG./.../... g");
  const Board board = engineBoard(p);
  std::set<std::int16_t> codes;
  for (int s = 0; s < kSquareCount; ++s) {
    if (p.squares[s] != Piece::Goose) continue;
    EXPECT_NE(board[s], kFoxCode);
    EXPECT_EQ(squareOfCode(board[s]), s);
    codes.insert(board[s]);
  }
  EXPECT_EQ(codes.size(), 13u);
  EXPECT_EQ(board[4], kFoxCode);
  EXPECT_LT(board[0], 0);
}

TEST(EnginePlayer, TheFoxFollowsACaptureWithTheNextOne) {
  // Nine geese: taking d3 and then e4 wins, and the engine finds both jumps.
  Game game(at(".../.F./...G.../....G../G....../GGG/GGG f"));
  Engine engine;
  const EngineTurn turn = playEngineTurn(engine, game, EngineOptions{3, 0});
  ASSERT_TRUE(turn.found);
  EXPECT_EQ(formatTurn(turn.turn), "d2xd4xf4");
  // One request for each jump: d2xd4 takes d3, d4xf4 takes e4, and seven geese are left.
  EXPECT_EQ(turn.requests, 2);
  EXPECT_EQ(game.outcome(), (Outcome{Winner::Fox, EndReason::FewGeese}));
}

TEST(EnginePlayer, TheGeeseShutTheFoxIn) {
  Game game(at("F.G/GG./..GGG../......./......./.../GGG f"));
  // A single square is the fox's destination: c1 to d1, where e1 and d2 hold geese and d3 blocks
  // the jump over d2, so filling c1 closes the last way out.
  ASSERT_FALSE(playMove(game, {1}));
  Engine engine;
  const EngineTurn turn = playEngineTurn(engine, game, EngineOptions{3, 0});
  EXPECT_EQ(formatTurn(turn.turn), "c2-c1");
  EXPECT_EQ(game.outcome(), (Outcome{Winner::Geese, EndReason::FoxTrapped}));
}

TEST(EnginePlayer, TheGooseMovedLastIsBarredFromSteppingBack) {
  Game game(startPosition());
  ASSERT_FALSE(playMove(game, {22, 15}));  // c5-c4
  ASSERT_FALSE(playMove(game, {4, 9}));    // d2-d3
  MoveRequest request = moveRequest(game.position(), EngineOptions{}, false);
  // The fox has moved since, so the bar must come from the geese's own last turn: the goose now on
  // 15 may not return to 22.
  barStepBack(game, request);
  EXPECT_EQ(request.barredGoose, gooseCode(15));
  EXPECT_EQ(request.barredTarget, 22);
}

// Engine games under the host's rules: every move the engine picks is one the rules allow
// (playEngineTurn refuses any other), and the game reaches an end.
TEST(EnginePlayer, EngineGamesStayWithinTheRules) {
  for (const bool barStepBack : {true, false}) {
    Game game(startPosition(), kStandardRules.withMoveLimit(60));
    Engine fox;
    Engine geese;
    while (!game.over()) {
      const bool foxToMove = game.toMove() == Side::Fox;
      const EngineTurn turn =
          playEngineTurn(foxToMove ? fox : geese, game, EngineOptions{2, 0, barStepBack});
      ASSERT_TRUE(turn.found) << formatPosition(game.position());
      ASSERT_FALSE(turn.turn.actions.empty());
    }
    EXPECT_LE(game.movesPlayed(), 60);
  }
}

}  // namespace
}  // namespace talvorn::game
