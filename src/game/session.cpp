/*
 * Holds a game between a person and the engine, and takes moves back to before the person's latest
 * turn.
 */
#include "talvorn/game/session.hpp"

#include <algorithm>
#include <utility>

namespace talvorn::game {

Session::Session(Game game, Side person, const EngineOptions& options)
    : game_(std::move(game)), person_(person), options_(options) {}

EngineTurn Session::playEngine(const StopCondition& stop) {
  return playEngineTurn(engine_, game_, options_, stop);
}

EngineTurn Session::hint(const StopCondition& stop) {
  // playEngineTurn works on this copy, and with a second engine, so a hint leaves game_ alone.
  Game trial = game_;
  return playEngineTurn(hintEngine_, trial, options_, stop);
}

Session::Undone Session::undo() {
  if (game_.inCaptureSequence()) {
    game_.undo();
    return Undone::CaptureSequence;
  }
  const std::vector<Turn>& turns = game_.turns();
  const auto mine =
      std::find_if(turns.rbegin(), turns.rend(), [&](const Turn& t) { return t.side == person_; });
  if (mine == turns.rend()) return Undone::Nothing;
  // With five turns and the person's last at index 3, the distance is 4 and keep is 3.
  const std::size_t keep = static_cast<std::size_t>(turns.rend() - mine) - 1;
  while (game_.turns().size() > keep)
    game_.undo();
  return Undone::PersonsTurn;
}

}  // namespace talvorn::game
