// The tiers' numbering at the rates a tier solve needs: ranks and unranks of goose sets of one size
// and row sum, a position's entry and an entry's position, and the walk's step, on the 16-goose
// layer under the left-right mirror (the largest layer of the 17-goose game). The positions are
// drawn once, before timing, with the fox anywhere (argument 0: the seven rows' count tables in
// turn) or on one square (argument 1: one row's, as a walk over one fox orbit and the goose steps
// from it use).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "tiers.hpp"

namespace {

using talvorn::SquareSet;
using namespace talvorn::solve;

constexpr int kGeese = 16;
constexpr std::size_t kDrawn = 1 << 14;

const TierIndex& index() {
  static const TierIndex tiers(kGeese, rowKeepingSymmetries());
  return tiers;
}

struct Drawn {
  std::vector<int> fox;
  std::vector<SquareSet> geese;     // on the board
  std::vector<SquareSet> squeezed;  // among the fox's 32 free squares
  std::vector<TierEntry> entries;
};

Drawn draw(bool oneFox) {
  Drawn out;
  std::mt19937_64 random(16);
  std::array<int, kOtherSquares> squares{};
  for (std::size_t i = 0; i < kDrawn; ++i) {
    std::iota(squares.begin(), squares.end(), 0);
    std::shuffle(squares.begin(), squares.end(), random);
    SquareSet set = 0;
    for (int k = 0; k < kGeese; ++k)
      set |= talvorn::bit(squares[static_cast<std::size_t>(k)]);
    const int fox = oneFox ? 16 : static_cast<int>(random() % talvorn::kSquareCount);
    out.fox.push_back(fox);
    out.squeezed.push_back(set);
    out.geese.push_back(spread(set, fox));
    out.entries.push_back(index().entryOf(fox, out.geese.back()));
  }
  return out;
}

const Drawn& drawn(const benchmark::State& state) {
  static const Drawn anywhere = draw(false);
  static const Drawn oneSquare = draw(true);
  return state.range(0) == 0 ? anywhere : oneSquare;
}

void Rank(benchmark::State& state) {
  const Drawn& d = drawn(state);
  const RowSumRanks& ranks = index().ranks();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ranks.rank(TierIndex::foxRowOf(d.fox[i]), d.squeezed[i]));
    i = (i + 1) % kDrawn;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Rank)->Arg(0)->Arg(1);

void Unrank(benchmark::State& state) {
  const Drawn& d = drawn(state);
  const RowSumRanks& ranks = index().ranks();
  std::vector<RowSumRanks::Ranked> ranked;
  for (std::size_t i = 0; i < kDrawn; ++i)
    ranked.push_back(ranks.rank(TierIndex::foxRowOf(d.fox[i]), d.squeezed[i]));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        ranks.unrank(TierIndex::foxRowOf(d.fox[i]), ranked[i].rank, kGeese, ranked[i].weight));
    i = (i + 1) % kDrawn;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Unrank)->Arg(0)->Arg(1);

// A position's entry: its class's representative (the mirror) and the rank.
void EntryOf(benchmark::State& state) {
  const Drawn& d = drawn(state);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index().entryOf(d.fox[i], d.geese[i]));
    i = (i + 1) % kDrawn;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(EntryOf)->Arg(0)->Arg(1);

// An entry's position: its orbit, the unrank and whether it is a hole.
void PlacementAt(benchmark::State& state) {
  const Drawn& d = drawn(state);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index().placementAt(d.entries[i].tier, d.entries[i].entry));
    i = (i + 1) % kDrawn;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlacementAt)->Arg(0)->Arg(1);

// The walk over the largest tier, a step an entry.
void WalkStep(benchmark::State& state) {
  const TierIndex& tiers = index();
  int largest = tiers.lowestTier();
  for (int tier = tiers.lowestTier(); tier <= tiers.highestTier(); ++tier) {
    if (tiers.tierEntries(tier) > tiers.tierEntries(largest)) largest = tier;
  }
  TierWalk walk(tiers, largest);
  for (auto _ : state) {
    walk.next();
    if (walk.done()) walk = TierWalk(tiers, largest);
    benchmark::DoNotOptimize(walk.squeezedGeese());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WalkStep);

}  // namespace

BENCHMARK_MAIN();
