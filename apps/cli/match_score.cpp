#include "match_score.hpp"

#include <cmath>

namespace talvorn::cli {

namespace {

// The normal quantile of a two-sided 95% interval.
constexpr double kNormal95 = 1.959963984540054;
constexpr double kEloScale = 400;

}  // namespace

double ScoreTally::fraction() const {
  const int n = games();
  return n == 0 ? 0.5 : (wins + 0.5 * draws) / n;
}

double eloOfScore(double fraction) {
  return kEloScale * std::log10(fraction / (1 - fraction));
}

EloEstimate estimateElo(const ScoreTally& tally) {
  EloEstimate estimate;
  const int n = tally.games();
  if (n == 0) return estimate;
  const double s = tally.fraction();
  if (s <= 0 || s >= 1) return estimate;
  estimate.difference = eloOfScore(s);
  // The variance of one game's score (1, 1/2 or 0) about the mean, and the mean's standard error.
  const double variance = (tally.wins * (1 - s) * (1 - s) + tally.draws * (0.5 - s) * (0.5 - s) +
                           tally.losses * s * s) /
                          n;
  const double spread = kNormal95 * std::sqrt(variance / n);
  const double low = s - spread;
  const double high = s + spread;
  if (low > 0 && high < 1) estimate.margin = (eloOfScore(high) - eloOfScore(low)) / 2;
  return estimate;
}

}  // namespace talvorn::cli
