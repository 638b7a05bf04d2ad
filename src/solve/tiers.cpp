#include "tiers.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace talvorn::solve {

// The most sets one count holds is C(32, 16), which 32 bits hold; the tables stay small enough
// to sit in the cache beside the values.
static_assert(choose(kOtherSquares, kOtherSquares / 2) <=
              std::numeric_limits<std::uint32_t>::max());

RowSumRanks::RowSumRanks(int largest) : largest_(largest), weights_(kHighestWeight * largest) {
  if (largest < 0 || largest > kOtherSquares)
    throw std::invalid_argument("no sets of " + std::to_string(largest) + " geese");
  // The board's first square of each row stands for the fox anywhere on it: the free squares'
  // rows are the board's with one square of the fox's row left out.
  for (int row = 0; row < kRows; ++row) {
    int fox = 0;
    while (weightOf(fox) != row)
      ++fox;
    for (int p = 0; p < kOtherSquares; ++p) {
      squareWeight_[static_cast<std::size_t>(row)][static_cast<std::size_t>(p)] =
          static_cast<std::uint8_t>(weightOf(p < fox ? p : p + 1));
    }
  }
  table_.assign(tableStart(kRows), 0);
  for (int row = 0; row < kRows; ++row) {
    std::uint32_t* table = table_.data() + tableStart(row);
    table[cell(0, 0, 0)] = 1;
    for (int n = 0; n < kOtherSquares; ++n) {
      const int w = weightAt(row, n);
      for (int size = 0; size <= largest; ++size) {
        for (int weight = 0; weight <= weights_; ++weight) {
          std::uint32_t sets = table[cell(size, n, weight)];
          if (size > 0 && weight >= w) sets += table[cell(size - 1, n, weight - w)];
          table[cell(size, n + 1, weight)] = sets;
        }
      }
    }
  }
}

std::vector<Symmetry> rowKeepingSymmetries() {
  std::vector<Symmetry> kept;
  for (const Symmetry& s : boardSymmetries()) {
    if (s.keepsRows) kept.push_back(s);
  }
  return kept;
}

namespace {

const std::vector<Symmetry>& checkedRowKeeping(const std::vector<Symmetry>& group) {
  if (group.empty()) throw std::invalid_argument("a group holds the identity at least");
  for (const Symmetry& s : group) {
    for (int square = 0; square < kSquareCount; ++square) {
      if (kSquareRow[s.image[static_cast<std::size_t>(square)]] != kSquareRow[square])
        throw std::invalid_argument("tiers of row sums need symmetries that keep every row");
      // Keeping the rows leaves the mirror and the identity, each its own inverse, which the
      // orbits below take for granted.
      if (s.image[s.image[static_cast<std::size_t>(square)]] != square)
        throw std::invalid_argument("a row-keeping symmetry is its own inverse");
    }
  }
  return group;
}

}  // namespace

TierIndex::TierIndex(int geese, const std::vector<Symmetry>& group)
    : geese_(geese), classes_(checkedRowKeeping(group)), ranks_(geese) {
  int lowest = std::numeric_limits<int>::max();
  int highest = -1;
  for (int orbit = 0; orbit < foxOrbits(); ++orbit) {
    const int row = foxRowOf(canonicalFox(orbit));
    for (int weight = 0; weight <= ranks_.highestWeight(); ++weight) {
      if (ranks_.count(row, kOtherSquares, geese, weight) == 0) continue;
      lowest = std::min(lowest, weight + geese);
      highest = std::max(highest, weight + geese);
    }
  }
  lowest_ = lowest;
  highest_ = highest;
  starts_.assign(
      static_cast<std::size_t>(highest_ - lowest_ + 1) * static_cast<std::size_t>(foxOrbits() + 1),
      0);
  for (int tier = lowest_; tier <= highest_; ++tier) {
    std::uint64_t start = 0;
    for (int orbit = 0; orbit < foxOrbits(); ++orbit) {
      starts_[startCell(tier, orbit)] = start;
      start += ranks_.count(foxRowOf(canonicalFox(orbit)), kOtherSquares, geese, tier - geese);
    }
    starts_[startCell(tier, foxOrbits())] = start;
  }
}

std::uint64_t TierIndex::sideEntries() const {
  std::uint64_t entries = 0;
  for (int tier = lowest_; tier <= highest_; ++tier)
    entries += tierEntries(tier);
  return entries;
}

int TierIndex::orbitAt(int tier, std::uint64_t entry) const {
  const auto first = starts_.begin() + static_cast<std::ptrdiff_t>(startCell(tier, 0));
  const auto last = first + foxOrbits() + 1;
  // The last orbit starting at or before the entry: orbits without entries in this tier start
  // where the next one does, and upper_bound passes them.
  return static_cast<int>(std::upper_bound(first, last, entry) - first) - 1;
}

TierWalk::TierWalk(const TierIndex& index, int tier, std::uint64_t first)
    : index_(&index), tier_(tier), entry_(first), end_(index.tierEntries(tier)) {
  if (done()) return;
  orbit_ = index.orbitAt(tier, first);
  startOrbit();
  squeezed_ = index.ranks().unrank(foxRow_, first - index.orbitStart(tier, orbit_), index.geese(),
                                   tier - index.geese());
}

TierSizes tierSizes(int geese, const std::vector<Symmetry>& group) {
  const TierIndex index(geese, group);
  TierSizes sizes{index.lowestTier(), {}};
  for (int tier = index.lowestTier(); tier <= index.highestTier(); ++tier)
    sizes.entries.push_back(index.tierEntries(tier));
  return sizes;
}

}  // namespace talvorn::solve
