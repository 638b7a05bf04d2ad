#include "talvorn/game/engine_player.hpp"

#include <algorithm>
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

}  // namespace

EngineTurn playEngineTurn(Engine& engine, Game& game, const EngineOptions& options,
                          const StopCondition& stop) {
  EngineTurn turn;
  turn.turn.side = game.toMove();
  // Within a capture sequence the engine is only asked for further captures.
  bool jumpsOnly = game.inCaptureSequence();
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
    const std::optional<Action> action = chosenAction(result);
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
  if (game.inCaptureSequence()) game.stopCaptures();
  return turn;
}

}  // namespace talvorn::game
