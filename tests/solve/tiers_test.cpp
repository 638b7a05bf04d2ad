#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "classes.hpp"
#include "layout.hpp"
#include "symmetry.hpp"
#include "tiers.hpp"

#include "talvorn/game/rules.hpp"

namespace talvorn::solve {
namespace {

// The row sum as the board gives it, apart from the weights the ranks keep.
int rowSum(SquareSet geese) {
  int sum = 0;
  for (; geese != 0; geese &= geese - 1)
    sum += kSquareRow[lowestSquare(geese)];
  return sum;
}

int rowOf(int square) {
  return kSquareRow[square] - 1;
}

std::vector<Symmetry> groupOf(int symmetries) {
  std::vector<Symmetry> group = rowKeepingSymmetries();
  group.resize(static_cast<std::size_t>(symmetries));
  return group;
}

SquareSet randomSet(std::mt19937_64& random, int size) {
  std::array<int, kOtherSquares> squares{};
  std::iota(squares.begin(), squares.end(), 0);
  std::shuffle(squares.begin(), squares.end(), random);
  SquareSet set = 0;
  for (int i = 0; i < size; ++i)
    set |= bit(squares[static_cast<std::size_t>(i)]);
  return set;
}

// Every set of up to 4 geese beside every fox square, in increasing order as numbers (colex
// order): each is numbered by how many of its size and row sum came before it, and unranks to
// itself, and the counts are the sets there are.
TEST(RowSumRanks, NumberEverySmallSetDenselyInColexOrder) {
  const RowSumRanks ranks(4);
  for (int fox = 0; fox < kSquareCount; ++fox) {
    SCOPED_TRACE("fox " + std::to_string(fox));
    const int foxRow = rowOf(fox);
    for (int size = 0; size <= 4; ++size) {
      std::vector<std::uint64_t> seen(static_cast<std::size_t>(kHighestWeight * size + 1), 0);
      const SquareSet last = ((SquareSet{1} << size) - 1) << (kOtherSquares - size);
      for (SquareSet set = (SquareSet{1} << size) - 1;; set = nextPlacement(set)) {
        const int weight = rowSum(spread(set, fox)) - size;
        const RowSumRanks::Ranked r = ranks.rank(foxRow, set);
        ASSERT_EQ(r.weight, weight) << set;
        ASSERT_EQ(r.rank, seen[static_cast<std::size_t>(weight)]) << set;
        ++seen[static_cast<std::size_t>(weight)];
        ASSERT_EQ(ranks.unrank(foxRow, r.rank, size, weight), set);
        if (set == last) break;
      }
      for (int weight = 0; weight <= kHighestWeight * size; ++weight)
        EXPECT_EQ(ranks.count(foxRow, kOtherSquares, size, weight),
                  seen[static_cast<std::size_t>(weight)])
            << size << " geese, weight " << weight;
    }
  }
}

// Random sets of every size: the rank unranks back, lies within its count, and the next set of
// the same size and row sum is the one of the next rank, above it as a number; the last has none.
TEST(RowSumRanks, RoundTripRandomSetsAndTheirSuccessors) {
  const RowSumRanks ranks(kOtherSquares);
  std::mt19937_64 random(20261225);
  for (int foxRow = 0; foxRow < kRows; ++foxRow) {
    for (int size = 5; size <= kOtherSquares; ++size) {
      SCOPED_TRACE("fox row " + std::to_string(foxRow) + ", " + std::to_string(size) + " geese");
      for (int trial = 0; trial < 300; ++trial) {
        const SquareSet set = randomSet(random, size);
        const RowSumRanks::Ranked r = ranks.rank(foxRow, set);
        const std::uint64_t count = ranks.count(foxRow, kOtherSquares, size, r.weight);
        ASSERT_LT(r.rank, count) << set;
        ASSERT_EQ(ranks.unrank(foxRow, r.rank, size, r.weight), set);
        const SquareSet following = ranks.next(foxRow, set);
        if (r.rank + 1 == count) {
          EXPECT_EQ(following, 0u) << set;
          continue;
        }
        ASSERT_GT(following, set);
        EXPECT_EQ(countSquares(following), size);
        const RowSumRanks::Ranked n = ranks.rank(foxRow, following);
        EXPECT_EQ(n.weight, r.weight) << following;
        EXPECT_EQ(n.rank, r.rank + 1) << following;
      }
    }
  }
}

struct Layer {
  int symmetries;
  int geese;
};

class TiersOfSmallLayer : public testing::TestWithParam<Layer> {};

// Every position of a small layer: its tier is its row sum, its entry lies in the tier and is
// its images' entry, and the entry stands for the representative ClassIndex gives its class.
// The entries each tier's positions take are exactly those that are not holes, and the holes are
// as many as ClassIndex's.
TEST_P(TiersOfSmallLayer, NumbersEveryClassOnceWithinItsTier) {
  const Layer layer = GetParam();
  const std::vector<Symmetry> group = groupOf(layer.symmetries);
  const TierIndex tiers(layer.geese, group);
  const ClassIndex classes(group);
  ASSERT_EQ(tiers.foxOrbits(), classes.foxOrbits());
  EXPECT_EQ(tiers.sideEntries(), classes.sideEntries(layer.geese));

  std::vector<std::vector<bool>> taken(static_cast<std::size_t>(tiers.highestTier() + 1));
  for (int tier = tiers.lowestTier(); tier <= tiers.highestTier(); ++tier)
    taken[static_cast<std::size_t>(tier)].assign(tiers.tierEntries(tier), false);
  std::vector<bool> classTaken(classes.sideEntries(layer.geese), false);
  for (std::uint64_t i = 0; i < sidePositions(layer.geese); ++i) {
    const Placement at = placementAt(i, layer.geese);
    const TierEntry e = tiers.entryOf(at.fox, at.geese);
    ASSERT_EQ(e.tier, rowSum(at.geese)) << at.fox << " " << at.geese;
    ASSERT_LT(e.entry, tiers.tierEntries(e.tier));
    for (const Symmetry& s : group)
      ASSERT_EQ(tiers.entryOf(s.image[static_cast<std::size_t>(at.fox)], s.apply(at.geese)), e);
    const TierSlot slot = tiers.placementAt(e.tier, e.entry);
    const std::uint64_t entry = classes.classOf(at.fox, at.geese, layer.geese);
    const Placement representative = classes.placementAt(entry, layer.geese);
    ASSERT_TRUE(slot.representative);
    ASSERT_EQ(slot.fox, representative.fox);
    ASSERT_EQ(slot.geese, representative.geese);
    taken[static_cast<std::size_t>(e.tier)][e.entry] = true;
    classTaken[entry] = true;
  }
  std::uint64_t holes = 0;
  for (int tier = tiers.lowestTier(); tier <= tiers.highestTier(); ++tier) {
    for (std::uint64_t e = 0; e < tiers.tierEntries(tier); ++e) {
      const TierSlot slot = tiers.placementAt(tier, e);
      ASSERT_EQ(slot.representative, taken[static_cast<std::size_t>(tier)][e]) << tier << " " << e;
      ASSERT_EQ(rowSum(slot.geese), tier);
      ASSERT_EQ(slot.geese & bit(slot.fox), 0u);
      if (!slot.representative) ++holes;
    }
  }
  EXPECT_EQ(holes,
            static_cast<std::uint64_t>(std::count(classTaken.begin(), classTaken.end(), false)));
}

// The walk meets a tier's entries in order: the e-th set it gives is the one entry e stands for,
// from the tier's start and from within it, and it stops after the last.
TEST_P(TiersOfSmallLayer, WalksEachTierInTheOrderOfItsEntries) {
  const Layer layer = GetParam();
  const TierIndex tiers(layer.geese, groupOf(layer.symmetries));
  for (int tier = tiers.lowestTier(); tier <= tiers.highestTier(); ++tier) {
    const std::uint64_t entries = tiers.tierEntries(tier);
    for (const std::uint64_t first : {std::uint64_t{0}, entries / 3}) {
      std::uint64_t expected = first;
      for (TierWalk walk(tiers, tier, first); !walk.done(); walk.next(), ++expected) {
        ASSERT_EQ(walk.entry(), expected);
        const TierSlot slot = tiers.placementAt(tier, expected);
        ASSERT_EQ(walk.fox(), slot.fox) << tier << " " << expected;
        ASSERT_EQ(walk.geese(), slot.geese) << tier << " " << expected;
        ASSERT_EQ(walk.representative(), slot.representative);
      }
      EXPECT_EQ(expected, std::max(first, entries)) << "tier " << tier;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tiers, TiersOfSmallLayer,
                         testing::Values(Layer{2, 0}, Layer{2, 1}, Layer{1, 3}, Layer{2, 3},
                                         Layer{2, 4}),
                         [](const testing::TestParamInfo<Layer>& p) {
                           return std::to_string(p.param.symmetries) + "Symmetries" +
                                  std::to_string(p.param.geese) + "Geese";
                         });

// The large layers, where no test walks every position: random positions round trip through their
// tier, and stretches of each tier walk as the entries unrank. Every layer's tiers hold the
// layer's entries, which ClassIndex counts.
TEST(TiersOfLargeLayers, RoundTripRandomPositionsAndWalkStretches) {
  const std::vector<Symmetry> mirror = groupOf(2);
  std::mt19937_64 random(1225);
  for (int geese = 8; geese <= 17; ++geese) {
    SCOPED_TRACE(std::to_string(geese) + " geese");
    const TierIndex tiers(geese, mirror);
    EXPECT_EQ(tiers.sideEntries(), ClassIndex(mirror).sideEntries(geese));
    for (int trial = 0; trial < 2000; ++trial) {
      const int fox = static_cast<int>(random() % kSquareCount);
      const SquareSet geeseSet = spread(randomSet(random, geese), fox);
      const TierEntry e = tiers.entryOf(fox, geeseSet);
      ASSERT_EQ(e.tier, rowSum(geeseSet));
      ASSERT_LT(e.entry, tiers.tierEntries(e.tier));
      const TierSlot slot = tiers.placementAt(e.tier, e.entry);
      ASSERT_TRUE(slot.representative);
      ASSERT_EQ(tiers.entryOf(slot.fox, slot.geese), e);
      const bool same = slot.fox == fox && slot.geese == geeseSet;
      const bool mirrored = slot.fox == mirror[1].image[static_cast<std::size_t>(fox)] &&
                            slot.geese == mirror[1].apply(geeseSet);
      ASSERT_TRUE(same || mirrored);
    }
    for (int tier = tiers.lowestTier(); tier <= tiers.highestTier(); ++tier) {
      const std::uint64_t first = random() % tiers.tierEntries(tier);
      std::uint64_t expected = first;
      for (TierWalk walk(tiers, tier, first); !walk.done() && expected < first + 3000;
           walk.next(), ++expected) {
        const TierSlot slot = tiers.placementAt(tier, expected);
        ASSERT_EQ(walk.fox(), slot.fox) << tier << " " << expected;
        ASSERT_EQ(walk.geese(), slot.geese) << tier << " " << expected;
      }
    }
  }
}

// What the tiers rest on, with the host's own moves under rules whose geese never step backward:
// a goose step leads to the same tier or the one below, a fox step to the same tier; only a
// capture leaves the layer.
TEST(TiersOfLargeLayers, StepsStayInTheirTierOrTheOneBelow) {
  std::mt19937_64 random(15);
  for (const game::Side side : {game::Side::Geese, game::Side::Fox}) {
    for (int trial = 0; trial < 3000; ++trial) {
      const int geese = 8 + static_cast<int>(random() % 10);
      const int fox = static_cast<int>(random() % kSquareCount);
      const SquareSet geeseSet = spread(randomSet(random, geese), fox);
      game::Position position;
      for (int square = 0; square < kSquareCount; ++square)
        position.squares[static_cast<std::size_t>(square)] = square == fox ? game::Piece::Fox
                                                             : has(geeseSet, square)
                                                                 ? game::Piece::Goose
                                                                 : game::Piece::Empty;
      position.toMove = side;
      const int tier = rowSum(geeseSet);
      for (const game::TurnPlay& play : game::turnsFrom(position, game::kFifteenRules)) {
        if (play.after.gooseCount() != geese) continue;
        SquareSet after = 0;
        for (int square = 0; square < kSquareCount; ++square) {
          if (play.after.squares[static_cast<std::size_t>(square)] == game::Piece::Goose)
            after |= bit(square);
        }
        const int afterTier = rowSum(after);
        if (side == game::Side::Fox)
          ASSERT_EQ(afterTier, tier);
        else
          ASSERT_TRUE(afterTier == tier || afterTier == tier - 1) << geeseSet << " to " << after;
      }
    }
  }
}

// Tiers are kept by row sums, so a group that moves rows has no tiers.
TEST(TierIndex, RefusesSymmetriesThatMoveRows) {
  EXPECT_THROW(TierIndex(3, boardSymmetries()), std::invalid_argument);
  EXPECT_NO_THROW(TierIndex(3, rowKeepingSymmetries()));
}

}  // namespace
}  // namespace talvorn::solve
