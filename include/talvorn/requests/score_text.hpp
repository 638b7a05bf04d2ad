// What an engine's score says to a person. A score is seen from the side the engine plays:
// higher is better for that side. Most scores are estimates; the search gives a game it sees
// decided a score of its own.
#pragma once

#include <string>

#include "talvorn/game/rules.hpp"

namespace talvorn::requests {

struct ScoreReading {
  bool decided = false;
  game::Side winner = game::Side::Fox;
  // The move that decides the game, counted from the engine's move as 1 (0: not known, when the
  // geese are left without a move somewhere in the line searched).
  int moves = 0;
};

ScoreReading readScore(int score, game::Side engineSide);

// "decided: the geese win: this move traps the fox", or "an estimate from the fox's view...".
std::string scoreMeaning(int score, game::Side engineSide);

// Short, beside a score: what a decided score means, or else "the fox's view".
std::string scoreNote(int score, game::Side engineSide);

}  // namespace talvorn::requests
