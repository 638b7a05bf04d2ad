#include "talvorn/game/engine_player.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>

#include "talvorn/game/notation.hpp"

namespace talvorn::game {

std::int16_t gooseCode(int square) {
  return square == kFoxCode ? kCodeForSquare13 : static_cast<std::int16_t>(square);
}

int squareOfCode(std::int16_t code) {
  return code == kCodeForSquare13 ? kFoxCode : code;
}

Board engineBoard(const Position& position) {
  Board board{};
  for (int s = 0; s < kSquareCount; ++s) {
    switch (position.squares[s]) {
      case Piece::Fox:
        board[s] = kFoxCode;
        break;
      case Piece::Goose:
        board[s] = gooseCode(s);
        break;
      case Piece::Empty:
        board[s] = kEngineEmpty;
        break;
    }
  }
  return board;
}

MoveRequest moveRequest(const Position& position, const EngineOptions& options, bool jumpsOnly) {
  MoveRequest request;
  request.board = engineBoard(position);
  request.side = position.toMove == Side::Fox ? 0 : 2;
  request.jumpsOnly = jumpsOnly ? 1 : 0;
  request.level = static_cast<std::int16_t>(options.level);
  request.geeseEvalMode = static_cast<std::int16_t>(options.geeseEvalMode);
  return request;
}

std::optional<Action> chosenAction(const MoveResult& result) {
  if (!result.hasMove() || result.ranked.count == 0) return std::nullopt;
  const RootMove& best = result.ranked.moves[0];
  const std::int16_t expected = best.piece == kFoxCode ? kFoxCode : gooseCode(best.from);
  if (best.piece != result.piece || best.piece != expected)
    throw std::logic_error("the engine's move names piece " + std::to_string(result.piece) +
                           " but starts from square " + std::to_string(best.from));
  return Action{best.from, best.target, best.isCapture() ? best.captured : -1};
}

void barStepBack(const Game& game, MoveRequest& request) {
  const std::vector<Turn>& turns = game.turns();
  const auto last = std::find_if(turns.rbegin(), turns.rend(),
                                 [](const Turn& t) { return t.side == Side::Geese; });
  if (last == turns.rend() || last->actions.empty()) return;
  const Action& step = last->actions.front();
  if (game.position().squares[step.to] != Piece::Goose) return;
  request.barredGoose = gooseCode(step.to);
  request.barredTarget = static_cast<std::int16_t>(step.from);
}

namespace {

void playChecked(Game& game, const Action& action) {
  const std::vector<Action> legal = game.legalActions();
  if (std::find(legal.begin(), legal.end(), action) == legal.end()) {
    throw std::logic_error("the engine chose " + formatAction(action) +
                           ", which the rules do not allow in " + formatPosition(game.position()));
  }
  game.play(action);
}

// The engine searches by the standard rules. Under others it plays the best-ranked of its moves
// that the game allows; when it ranks none of them, the first of the game's legal actions (its
// captures in the board's order, then its steps). A fox that may stop a capture sequence stops
// where the engine would; one that may not goes on.
std::optional<Action> allowedAction(const Game& game, const MoveResult& result) {
  const std::vector<Action> legal = game.legalActions();
  if (legal.empty()) return std::nullopt;
  if (result.hasMove()) {
    for (const RootMove& move : result.rankedMoves()) {
      const Action action{move.from, move.target, move.isCapture() ? move.captured : -1};
      if (std::find(legal.begin(), legal.end(), action) != legal.end()) return action;
    }
  }
  if (game.inCaptureSequence() ? game.mayStopCaptures() && !result.hasMove()
                               : result.status == MoveStatus::Stopped && !result.hasMove())
    return std::nullopt;
  return legal.front();
}

// How good the geese's best reply is with the fox on `square`, from the geese's side; the geese
// without a move are the worst for them.
int geeseReplyScore(Engine& engine, const Position& position, int square,
                    const EngineOptions& options, const StopCondition& stop, EngineTurn& turn) {
  Position placed = position;
  applyAction(placed, Action{-1, square, -1});
  placed.toMove = Side::Geese;
  const MoveResult result = engine.whereShouldMove(moveRequest(placed, options, false), stop);
  ++turn.requests;
  turn.evaluations += result.evaluations;
  return result.hasMove() ? result.score : std::numeric_limits<int>::min();
}

bool stopHolds(const StopCondition& stop) {
  return (stop.cancel != nullptr && stop.cancel->load()) ||
         (stop.deadline && std::chrono::steady_clock::now() >= *stop.deadline);
}

// The fox choosing its square: each empty square in the board's order is scored by the engine's
// search of the geese's reply at the player's level, and the square the geese like least is taken,
// the first of equals. Once `stop` holds the squares not yet scored are passed over.
Action choosePlacement(Engine& engine, const Game& game, const EngineOptions& options,
                       const StopCondition& stop, EngineTurn& turn) {
  const std::vector<Action> placements = game.legalActions();
  Action best = placements.front();
  int bestScore = std::numeric_limits<int>::max();
  for (const Action& placement : placements) {
    if (stopHolds(stop)) {
      turn.stopped = true;
      break;
    }
    const int score = geeseReplyScore(engine, game.position(), placement.to, options, stop, turn);
    if (score < bestScore) {
      bestScore = score;
      best = placement;
    }
  }
  turn.score = bestScore == std::numeric_limits<int>::min() ? 0 : -bestScore;
  return best;
}

}  // namespace

EngineTurn playEngineTurn(Engine& engine, Game& game, const EngineOptions& options,
                          const StopCondition& stop) {
  EngineTurn turn;
  turn.turn.side = game.toMove();
  // Within a capture sequence the engine is only asked for further captures.
  bool jumpsOnly = game.inCaptureSequence();
  if (!game.over() && game.position().foxCount() == 0) {
    // The engine needs a fox on the board: the fox's placement is scored square by square, and the
    // geese moving before it take the first of their steps.
    const Action action = game.toMove() == Side::Fox
                              ? choosePlacement(engine, game, options, stop, turn)
                              : game.legalActions().front();
    turn.found = true;
    game.play(action);
    turn.turn.actions.push_back(action);
    return turn;
  }
  const bool engineRules = game.rules().standardMovement();
  while (!game.over()) {
    MoveRequest request = moveRequest(game.position(), options, jumpsOnly);
    const bool barred = options.barStepBack && game.toMove() == Side::Geese;
    if (barred) barStepBack(game, request);
    MoveResult result = engine.whereShouldMove(request, stop);
    if (barred && !result.hasMove() && result.status != MoveStatus::Stopped) {
      ++turn.requests;
      turn.evaluations += result.evaluations;
      request = moveRequest(game.position(), options, jumpsOnly);
      result = engine.whereShouldMove(request, stop);
    }
    ++turn.requests;
    turn.evaluations += result.evaluations;
    turn.stopped = result.status == MoveStatus::Stopped;
    const std::optional<Action> action =
        engineRules ? chosenAction(result) : allowedAction(game, result);
    if (!action) break;
    if (!turn.found) {
      turn.found = true;
      turn.score = result.score;
      turn.firstRequest = request;
      turn.firstResult = result;
    }
    playChecked(game, *action);
    turn.turn.actions.push_back(*action);
    if (!game.inCaptureSequence()) return turn;
    jumpsOnly = true;
  }
  if (game.inCaptureSequence() && game.mayStopCaptures()) game.stopCaptures();
  return turn;
}

}  // namespace talvorn::game
