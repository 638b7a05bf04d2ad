#include "talvorn/requests/score_text.hpp"

#include <gtest/gtest.h>

namespace talvorn::requests {
namespace {

using game::Side;

struct Reading {
  int score;
  Side engine;
  bool decided;
  Side winner;
  int moves;
};

TEST(ScoreText, ReadsEveryDecidedScoreTheSearchGives) {
  const Reading cases[] = {
      // The engine's fox: a win at ply p scores 1000 - p, one lower after a first capture off
      // the centre block; a loss to a trap made at ply p, -(1000 - p), or one lower.
      {999, Side::Fox, true, Side::Fox, 1},
      {998, Side::Fox, true, Side::Fox, 1},
      {997, Side::Fox, true, Side::Fox, 3},
      {996, Side::Fox, true, Side::Fox, 3},
      {993, Side::Fox, true, Side::Fox, 7},
      {992, Side::Fox, true, Side::Fox, 7},
      {-998, Side::Fox, true, Side::Geese, 2},
      {-999, Side::Fox, true, Side::Geese, 2},
      {-996, Side::Fox, true, Side::Geese, 4},
      {-995, Side::Fox, true, Side::Geese, 6},
      {12000, Side::Fox, true, Side::Fox, 0},
      {11999, Side::Fox, true, Side::Fox, 0},
      // The engine's geese: a trap with their first move is seen at ply 2.
      {998, Side::Geese, true, Side::Geese, 1},
      {997, Side::Geese, true, Side::Geese, 3},
      {993, Side::Geese, true, Side::Geese, 7},
      {-998, Side::Geese, true, Side::Fox, 2},
      {-994, Side::Geese, true, Side::Fox, 6},
      // Estimates.
      {991, Side::Fox, false, Side::Fox, 0},
      {815, Side::Fox, false, Side::Fox, 0},
      {0, Side::Geese, false, Side::Fox, 0},
      {-997, Side::Geese, false, Side::Fox, 0},
      {-993, Side::Fox, false, Side::Fox, 0},
      {999, Side::Geese, false, Side::Fox, 0},
  };
  for (const Reading& c : cases) {
    SCOPED_TRACE(testing::Message() << c.score << " for the " << game::sideName(c.engine));
    const ScoreReading r = readScore(c.score, c.engine);
    EXPECT_EQ(r.decided, c.decided);
    if (!c.decided) continue;
    EXPECT_EQ(r.winner, c.winner);
    EXPECT_EQ(r.moves, c.moves);
  }
}

TEST(ScoreText, SaysItInWords) {
  EXPECT_EQ(scoreMeaning(998, Side::Geese),
            "decided: the geese win with this move, the fox is trapped");
  EXPECT_EQ(scoreMeaning(997, Side::Fox),
            "decided: the fox wins in 3 moves (this one counted), fewer than 8 geese are left");
  EXPECT_EQ(scoreMeaning(12000, Side::Fox),
            "decided: the fox wins, the geese are left without a move");
  EXPECT_EQ(scoreMeaning(-40, Side::Fox),
            "an estimate from the fox's view: higher is better for the fox");
  EXPECT_EQ(scoreNote(-40, Side::Geese), "the geese's view");
}

}  // namespace
}  // namespace talvorn::requests
