/*
 * Checks the Elo difference and margin worked out from a tally of wins, draws and losses: known
 * figures, symmetry between the sides, scaling with the number of games, and tallies without a
 * figure. Both results are optional, and a missing one stands for a score or an interval that has
 * no finite Elo.
 */
#include "match_score.hpp"

#include <gtest/gtest.h>

namespace talvorn::cli {
namespace {

struct EloCase {
  ScoreTally tally;
  double score;
  double elo;
  double margin;
};

TEST(MatchScore, GivesTheLogisticEloWithItsMargin) {
  // The figures as an engine tester reads them off a 20- or 100-game match.
  const EloCase cases[] = {
      {{10, 5, 5}, 0.625, 88.74, 143.87},
      {{5, 10, 5}, 0.5, 0.0, 111.33},
      {{60, 30, 10}, 0.75, 190.85, 62.05},
  };
  for (const EloCase& c : cases) {
    SCOPED_TRACE(c.tally.wins);
    EXPECT_DOUBLE_EQ(c.tally.fraction(), c.score);
    const EloEstimate elo = estimateElo(c.tally);
    ASSERT_TRUE(elo.difference && elo.margin);
    EXPECT_NEAR(*elo.difference, c.elo, 0.01);
    EXPECT_NEAR(*elo.margin, c.margin, 0.01);
  }
}

TEST(MatchScore, TheOtherSidesViewIsTheNegative) {
  const EloEstimate ahead = estimateElo({12, 3, 5});
  const EloEstimate behind = estimateElo({5, 3, 12});
  EXPECT_NEAR(*ahead.difference, -*behind.difference, 1e-9);
  EXPECT_NEAR(*ahead.margin, *behind.margin, 1e-9);
}

TEST(MatchScore, FourTimesTheGamesHalveTheMargin) {
  // Both tallies score 0.625, so only the number of games differs. The margin is half the Elo
  // width of the score's 95% interval, about 143.9 for 20 games and 68.4 for 80. The ratio is near
  // 0.475, not exactly 0.5, because the Elo curve is not straight.
  const double few = *estimateElo({10, 5, 5}).margin;
  const double many = *estimateElo({40, 20, 20}).margin;
  EXPECT_NEAR(many / few, 0.5, 0.05);
}

TEST(MatchScore, AScoreWithoutBoundsHasNoFigure) {
  EXPECT_FALSE(estimateElo({}).difference);
  EXPECT_FALSE(estimateElo({7, 0, 0}).difference);
  EXPECT_FALSE(estimateElo({0, 0, 7}).difference);
  // One win and one loss: the interval reaches past a score of 1.
  const EloEstimate two = estimateElo({1, 0, 1});
  EXPECT_EQ(*two.difference, 0.0);
  EXPECT_FALSE(two.margin);
}

}  // namespace
}  // namespace talvorn::cli
