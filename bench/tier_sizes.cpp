// What a solve tier by tier holds for the games whose geese never step backward: for each layer,
// its largest tier and its largest two adjacent tiers (a tier and the one below it, which its
// steps reach), against the whole layer, all as classes under the left-right mirror, holes
// included, at a byte an entry for both sides to move.
//
//   tier_sizes
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "talvorn/game/rules.hpp"
#include "tiers.hpp"

namespace {

using namespace talvorn;
using namespace talvorn::solve;

double gib(std::uint64_t entries) {
  return 2.0 * static_cast<double>(entries) / (1024.0 * 1024.0 * 1024.0);
}

int goosesOf(const game::Rules& rules) {
  return countSquares(rules.startGeese);
}

}  // namespace

int main() {
  const std::vector<Symmetry> mirror = rowKeepingSymmetries();
  std::printf("games: fifteen, layers %d to %d; seventeen, layers %d to %d\n", kFewestGeese,
              goosesOf(game::kFifteenRules), kFewestGeese, goosesOf(game::kSeventeenRules));
  std::printf("entries are one side to move; GiB are both sides at a byte an entry\n\n");
  std::printf(
      "| geese | tiers | layer entries | largest tier | two adjacent tiers | layer GiB | "
      "tier GiB | two tiers GiB | two tiers / layer |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (int geese = kFewestGeese; geese <= game::kMostGeese; ++geese) {
    const TierSizes sizes = tierSizes(geese, mirror);
    std::uint64_t layer = 0, largest = 0, pair = 0;
    for (std::size_t t = 0; t < sizes.entries.size(); ++t) {
      layer += sizes.entries[t];
      largest = std::max(largest, sizes.entries[t]);
      if (t > 0) pair = std::max(pair, sizes.entries[t - 1] + sizes.entries[t]);
    }
    std::printf("| %d | %d..%d | %llu | %llu | %llu | %.2f | %.2f | %.2f | %.1f %% |\n", geese,
                sizes.lowestTier, sizes.lowestTier + static_cast<int>(sizes.entries.size()) - 1,
                static_cast<unsigned long long>(layer), static_cast<unsigned long long>(largest),
                static_cast<unsigned long long>(pair), gib(layer), gib(largest), gib(pair),
                100.0 * static_cast<double>(pair) / static_cast<double>(layer));
  }
  return 0;
}
