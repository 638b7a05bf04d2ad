// The engine as a player under the host's rules: it builds the engine's board from a position,
// turns the engine's answer back into an action, and follows a capture with further captures.
#pragma once

#include <cstdint>
#include <optional>

#include "talvorn/engine.hpp"
#include "talvorn/game/rules.hpp"

namespace talvorn::game {

inline constexpr std::int16_t kEngineEmpty = -1;
// A goose's code is its square, so the engine's answer names the square it starts from; the goose
// on square 13 needs another code, since 13 is the fox.
inline constexpr std::int16_t kCodeForSquare13 = 33;

std::int16_t gooseCode(int square);
Board engineBoard(const Position& position);
// The square of the goose the engine names by `code`.
int squareOfCode(std::int16_t code);

// What the engine plays under rules other than its own, for help texts and the README.
inline constexpr const char* kVariantPlay =
    "Under rules other than standard the engine still searches by the standard rules and plays "
    "the best-ranked of its moves that the rules allow, or else the first legal move (captures in "
    "the board's order, then steps); a fox that chooses its start takes the empty square whose "
    "best geese reply the engine scores lowest at its level (the first of equals), and geese "
    "moving before the fox is placed take their first legal step.";

struct EngineOptions {
  int level = kDefaultLevel;
  int geeseEvalMode = 0;
  // Playing the geese, the engine may not step the goose it moved last straight back, unless no
  // other move is left: without this the geese tend to step to and fro until the position repeats.
  bool barStepBack = true;
};

// The request for the side to move of `position`.
MoveRequest moveRequest(const Position& position, const EngineOptions& options, bool jumpsOnly);
// The goose the geese moved in their last turn, barred from the square it came from (the request
// is left as it is when there is no such goose).
void barStepBack(const Game& game, MoveRequest& request);
// The action of the engine's best move, if it has one: a finished search's, or the best a stopped
// search had scored.
std::optional<Action> chosenAction(const MoveResult& result);

struct EngineTurn {
  bool found = false;
  int score = 0;  // the score of the turn's first move
  std::uint64_t evaluations = 0;
  int requests = 0;
  bool stopped = false;  // the stop condition ended the turn's last search
  Turn turn;
  // The request behind the turn's first move and the engine's whole answer to it, ranking and all.
  MoveRequest firstRequest;
  MoveResult firstResult;
};

// Plays the side to move's whole turn on `game`: one request, and after a capture one request with
// jumps only for as long as a further capture exists. `stop` bounds the whole turn: once it holds,
// the search under way answers with its best move so far and a capture sequence ends there.
EngineTurn playEngineTurn(Engine& engine, Game& game, const EngineOptions& options,
                          const StopCondition& stop = {});

}  // namespace talvorn::game
