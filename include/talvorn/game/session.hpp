// A person against the engine: the game, the side the person plays, the engine that plays the other
// side and the one that gives the person hints. Every front end where a person plays the engine
// (the terminal's play, the server's games) holds one.
#pragma once

#include "talvorn/engine.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/rules.hpp"

namespace talvorn::game {

class Session {
 public:
  Session(Game game, Side person, const EngineOptions& options);

  Game& game() { return game_; }
  const Game& game() const { return game_; }
  Side person() const { return person_; }
  Side engineSide() const { return opponent(person_); }
  const EngineOptions& options() const { return options_; }
  // The game goes on and waits for the person.
  bool personToMove() const { return !game_.over() && game_.toMove() == person_; }
  bool engineToMove() const { return !game_.over() && game_.toMove() != person_; }

  // The engine plays its whole turn on the game, within `stop`.
  EngineTurn playEngine(const StopCondition& stop = {});
  // The engine's turn for the person, played on a copy of the game by an engine of its own, so
  // that hints never change the engine's own course through the game.
  EngineTurn hint(const StopCondition& stop = {});

  enum class Undone { Nothing, CaptureSequence, PersonsTurn };
  // Takes back the capture sequence under way, or else the person's last turn and every turn
  // after it (the engine's reply), so that it is the person's move again.
  Undone undo();

 private:
  Game game_;
  Side person_;
  EngineOptions options_;
  Engine engine_;
  Engine hintEngine_;
};

}  // namespace talvorn::game
