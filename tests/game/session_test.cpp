#include "talvorn/game/session.hpp"

#include <gtest/gtest.h>

#include "talvorn/game/notation.hpp"

namespace talvorn::game {
namespace {

Position at(const char* text) {
  return parsePosition(text).position;
}

void playText(Game& game, const char* move) {
  ASSERT_FALSE(playMove(game, parseSquareList(move)).has_value()) << move;
}

constexpr const char* kDoubleCapture = ".../.F./...G.../....G../G.....G/GGG/GGG f";

struct UndoCase {
  const char* position;
  Side person;
  std::vector<const char*> played;  // by whoever is to move
  Session::Undone undone;
  int turnsLeft;
  bool inCapture;
};

TEST(Session, UndoTakesBackToThePersonsMove) {
  const UndoCase cases[] = {
      // Nothing of the person's to take back: the engine's opening turn stays.
      {".../.F./......./......./GGGGGGG/GGG/GGG g",
       Side::Fox,
       {"c5-c4"},
       Session::Undone::Nothing,
       1,
       false},
      // The person's turn and the engine's reply go.
      {".../.F./......./......./GGGGGGG/GGG/GGG g",
       Side::Geese,
       {"c5-c4", "d2-d3"},
       Session::Undone::PersonsTurn,
       0,
       false},
      // Only the person's turn when no reply came yet.
      {".../.F./......./......./GGGGGGG/GGG/GGG g",
       Side::Geese,
       {"c5-c4", "d2-d3", "a5-a4"},
       Session::Undone::PersonsTurn,
       2,
       false},
      // A capture sequence under way goes, and nothing before it.
      {kDoubleCapture, Side::Fox, {"d2xd4"}, Session::Undone::CaptureSequence, 0, false},
  };
  for (const UndoCase& c : cases) {
    Session session(Game(at(c.position)), c.person, EngineOptions{.level = 1});
    for (const char* move : c.played)
      playText(session.game(), move);
    EXPECT_EQ(session.undo(), c.undone) << c.position;
    EXPECT_EQ(session.game().movesPlayed(), c.turnsLeft) << c.position;
    EXPECT_EQ(session.game().inCaptureSequence(), c.inCapture) << c.position;
  }
}

// The engine's moves through a game are the same however many hints the person asks for: the
// hints come from an engine of their own, whose generator the engine's turns never see.
TEST(Session, HintsLeaveTheEnginesCourseAlone) {
  const auto engineTurns = [](int hintsPerTurn) {
    Session session(Game(startPosition(), kStandardRules.withMoveLimit(16)), Side::Geese,
                    EngineOptions{.level = 2});
    Engine person;  // the person's moves, the same in every run
    std::vector<Turn> turns;
    while (!session.game().over()) {
      if (session.engineToMove()) {
        turns.push_back(session.playEngine().turn);
        continue;
      }
      for (int i = 0; i < hintsPerTurn; ++i)
        EXPECT_TRUE(session.hint().found);
      playEngineTurn(person, session.game(), session.options());
    }
    return turns;
  };
  const std::vector<Turn> without = engineTurns(0);
  EXPECT_GE(without.size(), 7u);
  EXPECT_EQ(engineTurns(3), without);
}

}  // namespace
}  // namespace talvorn::game
