#include "talvorn/requests/score_text.hpp"

#include <fmt/core.h>

#include "talvorn/passes.hpp"
#include "talvorn/types.hpp"

namespace talvorn::requests {

namespace {

using game::Side;

// The engine's fox scores every capture it starts off the centre block one lower, decided
// captures too, so a decided score of the fox's moves can be one below 1000 - p.
constexpr int kOffCentre = 1;

bool foxMovesAt(int ply, Side engineSide) {
  return (ply % 2 == 1) == (engineSide == Side::Fox);
}

}  // namespace

ScoreReading readScore(int score, Side engineSide) {
  const Side winner = score > 0 ? engineSide : game::opponent(engineSide);
  const int sign = score > 0 ? 1 : -1;
  const int adjustment = engineSide == Side::Fox ? kOffCentre : 0;
  if (engineSide == Side::Fox && score >= kNoMoveLeft - adjustment) return {true, Side::Fox, 0};
  for (int ply = 1; ply <= kMaxPly; ++ply) {
    const int decided = sign * (kDecided - ply);
    if (score != decided && score != decided - adjustment) continue;
    if (winner == Side::Fox && foxMovesAt(ply, engineSide)) {
      // The fox wins by the capture that leaves too few geese.
      return {true, Side::Fox, ply};
    }
    if (winner == Side::Geese && !foxMovesAt(ply, engineSide) && ply > 1) {
      // The geese win by the move that leaves the fox without one (the root's own moves are
      // not tested for it).
      return {true, Side::Geese, ply};
    }
    // The engine's geese trap the fox with their first move: the search sees it when the fox,
    // at ply 2, has no move.
    if (winner == Side::Geese && engineSide == Side::Geese && ply == 2) return {true, winner, 1};
  }
  return {};
}

std::string scoreMeaning(int score, Side engineSide) {
  const ScoreReading reading = readScore(score, engineSide);
  if (!reading.decided) {
    return fmt::format("an estimate from the {0}'s view: higher is better for the {0}",
                       game::sideName(engineSide));
  }
  if (reading.moves == 0) return "decided: the fox wins, the geese are left without a move";
  const std::string when = reading.moves == 1
                               ? std::string("with this move")
                               : fmt::format("in {} moves (this one counted)", reading.moves);
  if (reading.winner == Side::Fox)
    return fmt::format("decided: the fox wins {}, fewer than {} geese are left", when,
                       kFewestGeese);
  return fmt::format("decided: the geese win {}, the fox is trapped", when);
}

std::string scoreNote(int score, Side engineSide) {
  if (readScore(score, engineSide).decided) return scoreMeaning(score, engineSide);
  return fmt::format("the {}'s view", game::sideName(engineSide));
}

}  // namespace talvorn::requests
