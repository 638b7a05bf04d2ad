// The score of one setting against another over a match, and the Elo difference it stands for,
// as engine testers report it: the logistic Elo of the score fraction, with a 95% margin from the
// spread of the single games' scores.
#pragma once

#include <optional>

namespace talvorn::cli {

struct ScoreTally {
  int wins = 0;
  int draws = 0;
  int losses = 0;

  int games() const { return wins + draws + losses; }
  // Wins count 1, draws a half.
  double fraction() const;
};

struct EloEstimate {
  // Not there when one setting scored every point or none (the difference is without bound).
  std::optional<double> difference;
  // Half the width of the 95% interval; not there when the interval reaches a score of 0 or 1.
  std::optional<double> margin;
};

// The Elo difference a score fraction stands for: 400 log10(s / (1 - s)).
double eloOfScore(double fraction);
EloEstimate estimateElo(const ScoreTally& tally);

}  // namespace talvorn::cli
