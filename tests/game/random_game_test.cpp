// Random games through the public API: whatever position a game reaches, a request leaves the
// caller's request as it was, and the engine's move is one the host's rules allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"

namespace talvorn::game {
namespace {

bool sameRequest(const MoveRequest& a, const MoveRequest& b) {
  return a.board == b.board && a.side == b.side && a.jumpsOnly == b.jumpsOnly &&
         a.level == b.level && a.geeseEvalMode == b.geeseEvalMode &&
         a.barredGoose == b.barredGoose && a.barredTarget == b.barredTarget &&
         a.heldGooseA == b.heldGooseA && a.releaseA == b.releaseA && a.heldGooseB == b.heldGooseB &&
         a.releaseB == b.releaseB;
}

// The start with the fox on a random square of the top three rows, then random turns.
Game randomOpening(std::mt19937& random) {
  Position start = startPosition();
  start.squares[kStartFoxSquare] = Piece::Empty;
  start.squares[std::uniform_int_distribution<int>(0, 12)(random)] = Piece::Fox;
  Game game(start, kStandardRules.withMoveLimit(150));
  const int turns = std::uniform_int_distribution<int>(0, 30)(random);
  for (int i = 0; i < turns && !game.over(); ++i) {
    const std::vector<Turn> options = legalTurns(game);
    const Turn& turn =
        options[std::uniform_int_distribution<std::size_t>(0, options.size() - 1)(random)];
    for (const Action& action : turn.actions)
      game.play(action);
    if (game.inCaptureSequence()) game.stopCaptures();
  }
  return game;
}

TEST(RandomGames, RequestsLeaveTheCallerAloneAndMovesAreLegal) {
  std::mt19937 random(20261222);
  Engine engine;
  int requests = 0;
  for (int g = 0; g < 40; ++g) {
    Game game = randomOpening(random);
    while (!game.over()) {
      SCOPED_TRACE(formatPosition(game.position()));
      const int level = std::uniform_int_distribution<int>(0, 5)(random);
      const int mode = std::uniform_int_distribution<int>(0, 1)(random);
      MoveRequest request =
          moveRequest(game.position(), EngineOptions{level, mode}, game.inCaptureSequence());
      barStepBack(game, request);
      const MoveRequest before = request;
      const MoveResult result = engine.whereShouldMove(request);
      ++requests;
      EXPECT_TRUE(sameRequest(request, before));
      const std::vector<Action> legal = game.legalActions();
      const std::optional<Action> action = chosenAction(result);
      if (!action) {
        // Only a barred goose can leave a side with moves but none the engine may play.
        EXPECT_TRUE(legal.empty() || request.barredGoose >= 0) << describe(result.status);
        if (game.inCaptureSequence())
          game.stopCaptures();
        else
          break;
        continue;
      }
      ASSERT_NE(std::find(legal.begin(), legal.end(), *action), legal.end())
          << formatAction(*action) << " at level " << level;
      game.play(*action);
    }
  }
  EXPECT_GT(requests, 1000);
}

TEST(RandomGames, TakingBackAMoveRestoresTheGame) {
  std::mt19937 random(7);
  for (int g = 0; g < 40; ++g) {
    Game game = randomOpening(random);
    if (game.over()) continue;
    const Position position = game.position();
    const int moves = game.movesPlayed();
    const int seen = game.occurrences();
    for (const Turn& turn : legalTurns(game)) {
      Game trial = game;
      for (const Action& action : turn.actions)
        trial.play(action);
      if (trial.inCaptureSequence()) trial.stopCaptures();
      ASSERT_TRUE(trial.undo());
      EXPECT_EQ(trial.position(), position) << formatTurn(turn);
      EXPECT_EQ(trial.movesPlayed(), moves);
      EXPECT_EQ(trial.occurrences(), seen);
      EXPECT_FALSE(trial.over());
    }
  }
}

// The list of turns against the game itself, under the standard threshold and a small one: every
// turn listed plays, leaves the position listed, and every capture sequence the game allows is
// listed once for each point the fox may stop at.
TEST(RandomGames, TheTurnsListedAreTheTurnsTheGamePlays) {
  std::mt19937 random(11);
  for (const int foxWinsBelow : {kFewestGeese, 12}) {
    const Rules rules = kStandardRules.withFoxWinsBelow(foxWinsBelow).withMoveLimit(0);
    for (int g = 0; g < 60; ++g) {
      const Game opening = randomOpening(random);
      const Game game(opening.position(), rules);
      if (game.over()) continue;
      std::vector<Turn> played;
      for (const TurnPlay& listed : turnsFrom(game.position(), rules)) {
        Game trial = game;
        for (const Action& action : listed.turn.actions)
          trial.play(action);
        if (trial.inCaptureSequence()) trial.stopCaptures();
        EXPECT_EQ(trial.position(), listed.after) << formatTurn(listed.turn);
        played.push_back(listed.turn);
      }
      // Walk the game's own actions to every end of every sequence.
      std::vector<Turn> walked;
      const auto walk = [&](auto& self, const Game& from, Turn& turn) -> void {
        for (const Action& action : from.legalActions()) {
          Game next = from;
          next.play(action);
          turn.actions.push_back(action);
          walked.push_back(turn);
          if (next.inCaptureSequence()) self(self, next, turn);
          turn.actions.pop_back();
        }
      };
      Turn turn{game.toMove(), {}};
      walk(walk, game, turn);
      EXPECT_EQ(played, walked) << formatPosition(game.position());
    }
  }
}

}  // namespace
}  // namespace talvorn::game
