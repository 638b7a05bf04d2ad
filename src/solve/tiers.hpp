// A layer numbered by tiers of the geese's row sum, for rules under which the geese never step
// backward. A goose step then never raises the sum of the geese's rows (rows 1 to 7,
// kSquareRow) and a forward step lowers it by exactly one, so tier r's values depend only on tier
// r itself, tier r - 1 and the lower layers: a solver that goes tier by tier holds two tiers, not
// the layer. The only symmetry such rules keep besides the identity is the left-right mirror, which
// keeps every row, so a tier is numbered by classes as ClassIndex numbers a layer:
//
//   entry in tier r = start of the fox orbit in tier r + rank of the representative's geese
//
// where the rank is the set's place, in colex order, among the sets of g of the 32 squares the
// fox leaves free whose rows sum to r. The representative is ClassIndex's (the fox on its orbit's
// smallest square, the smallest of the goose sets the symmetries fixing that square give), and so
// are the holes: entries of the orbits of a square the mirror fixes whose geese are not the
// smallest of their images.
//
// The rank generalises the combinatorial number system with a table of counts: count(n, k, w) sets
// of k of the first n free squares whose weight (the rows counted from 0, so the row sum less k) is
// w. The 32 free squares' rows depend on the fox's row alone, as the board's squares are numbered
// row by row, so there is one table for each of the 7 rows.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "classes.hpp"
#include "layout.hpp"
#include "symmetry.hpp"

namespace talvorn::solve {

inline constexpr int kRows = 7;
inline constexpr int kHighestWeight = kRows - 1;

// A square's row counted from 0.
inline constexpr int weightOf(int square) {
  return kSquareRow[square] - 1;
}

// Sets of a given size and weight among the 32 squares the fox leaves free, as squeezed sets
// (layout.hpp: squeeze), numbered in colex order, which is the order of the sets as numbers.
class RowSumRanks {
 public:
  // Counts for every set of up to `largest` geese.
  explicit RowSumRanks(int largest);

  int largest() const { return largest_; }
  int highestWeight() const { return weights_; }

  // Sets of `size` of the first `free` free squares (0..32) with that weight, the fox on `foxRow`
  // (0..6).
  std::uint64_t count(int foxRow, int free, int size, int weight) const {
    if (size < 0 || size > largest_ || weight < 0 || weight > weights_) return 0;
    return at(foxRow, size, free, weight);
  }
  // The weight of free square p (0..31) with the fox on that row.
  int weightAt(int foxRow, int p) const {
    return squareWeight_[static_cast<std::size_t>(foxRow)][static_cast<std::size_t>(p)];
  }

  struct Ranked {
    std::uint64_t rank;
    int weight;
  };
  // The set's place among the sets of its size and weight; the weight comes with it, found on the
  // way.
  Ranked rank(int foxRow, SquareSet squeezed) const {
    const std::uint32_t* table = table_.data() + tableStart(foxRow);
    const std::uint8_t* weights = squareWeight_[static_cast<std::size_t>(foxRow)].data();
    std::uint64_t rank = 0;
    int weight = 0;
    for (int size = 1; squeezed != 0; ++size) {
      const int p = lowestSquare(squeezed);
      weight += weights[p];
      rank += table[cell(size, p, weight)];
      squeezed &= squeezed - 1;
    }
    return {rank, weight};
  }

  // The set of that place; rank < count(foxRow, 32, size, weight).
  SquareSet unrank(int foxRow, std::uint64_t rank, int size, int weight) const {
    return unrankBelow(foxRow, kOtherSquares, rank, size, weight);
  }

  // The next set of the same size and weight, or 0 after the last (no set follows another as 0).
  SquareSet next(int foxRow, SquareSet squeezed) const {
    // The successor keeps the set above the lowest free square q it can take, and below q holds
    // the smallest set with what the dropped members leave: the first such q is the successor's.
    const std::uint8_t* weights = squareWeight_[static_cast<std::size_t>(foxRow)].data();
    int dropped = 0;
    int droppedWeight = 0;
    for (int q = lowestSquare(squeezed | bit(kOtherSquares)); q < kOtherSquares; ++q) {
      if (has(squeezed, q)) {
        ++dropped;
        droppedWeight += weights[q];
        continue;
      }
      const int left = droppedWeight - weights[q];
      if (left < 0 || dropped == 0) continue;
      if (count(foxRow, q, dropped - 1, left) == 0) continue;
      const SquareSet above = squeezed & ~(bit(q) - 1);
      return above | bit(q) | unrankBelow(foxRow, q, 0, dropped - 1, left);
    }
    return 0;
  }

 private:
  static constexpr int kFree = kOtherSquares + 1;  // 0..32 free squares counted

  std::size_t tableStart(int foxRow) const {
    return static_cast<std::size_t>(foxRow) * static_cast<std::size_t>(largest_ + 1) * kFree *
           static_cast<std::size_t>(weights_ + 1);
  }
  std::size_t cell(int size, int free, int weight) const {
    return (static_cast<std::size_t>(size) * kFree + static_cast<std::size_t>(free)) *
               static_cast<std::size_t>(weights_ + 1) +
           static_cast<std::size_t>(weight);
  }
  std::uint32_t at(int foxRow, int size, int free, int weight) const {
    return table_[tableStart(foxRow) + cell(size, free, weight)];
  }

  // The set of that place among the sets within the first `free` free squares.
  SquareSet unrankBelow(int foxRow, int free, std::uint64_t rank, int size, int weight) const {
    const std::uint32_t* table = table_.data() + tableStart(foxRow);
    const std::uint8_t* weights = squareWeight_[static_cast<std::size_t>(foxRow)].data();
    SquareSet set = 0;
    int top = free - 1;
    const std::ptrdiff_t stride = weights_ + 1;
    for (; size >= 1; --size) {
      // The highest member is the last square below which no more sets lie than the rank. The
      // counts grow with the squares, so the squares above it are those whose count exceeds the
      // rank: four are looked at together, without a branch on each (a square below 0 stands
      // for square 0, below which no set of a goose or more lies).
      const std::uint32_t* counts = table + cell(size, 0, weight);
      const auto above = [&](int p) {
        return static_cast<int>(counts[std::max(p, 0) * stride] > rank);
      };
      for (;;) {
        const int steps = above(top) + above(top - 1) + above(top - 2) + above(top - 3);
        top -= steps;
        if (steps < 4) break;
      }
      rank -= counts[top * stride];
      weight -= weights[top];
      set |= bit(top);
      --top;
    }
    return set;
  }

  int largest_;
  int weights_;  // the highest weight of `largest_` geese
  std::vector<std::uint32_t> table_;
  std::array<std::array<std::uint8_t, kOtherSquares>, kRows> squareWeight_{};
};

// A position's place: its tier (the geese's row sum) and its entry within the tier.
struct TierEntry {
  int tier;
  std::uint64_t entry;
  friend bool operator==(const TierEntry&, const TierEntry&) = default;
};

// What an entry stands for: a class's representative, or a hole (representative false), which no
// position's entry is.
struct TierSlot {
  int fox;
  SquareSet geese;
  bool representative;
};

class TierIndex {
 public:
  // The group must keep every row (the identity alone, or with the left-right mirror).
  TierIndex(int geese, const std::vector<Symmetry>& group);

  int geese() const { return geese_; }
  int symmetries() const { return classes_.symmetries(); }
  int foxOrbits() const { return classes_.foxOrbits(); }
  int canonicalFox(int orbit) const { return classes_.canonicalFox(orbit); }
  const RowSumRanks& ranks() const { return ranks_; }

  // The row sums some position of the layer has.
  int lowestTier() const { return lowest_; }
  int highestTier() const { return highest_; }

  // Entries of one side to move, holes included; none outside the tiers.
  std::uint64_t tierEntries(int tier) const { return orbitStart(tier, foxOrbits()); }
  std::uint64_t orbitEntries(int tier, int orbit) const {
    return orbitStart(tier, orbit + 1) - orbitStart(tier, orbit);
  }
  // The orbit's first entry in the tier; orbit foxOrbits() gives the tier's entries.
  std::uint64_t orbitStart(int tier, int orbit) const {
    if (tier < lowest_ || tier > highest_) return 0;
    return starts_[startCell(tier, orbit)];
  }
  // Every tier's entries together: the layer's, side to move, as the tiers hold it.
  std::uint64_t sideEntries() const;

  TierEntry entryOf(int fox, SquareSet geese) const {
    const int orbit = classes_.orbitOf(fox);
    const int canonical = canonicalFox(orbit);
    const RowSumRanks::Ranked r = ranks_.rank(
        foxRowOf(canonical), squeeze(classes_.representativeGeese(fox, geese), canonical));
    const int tier = r.weight + geese_;
    return {tier, starts_[startCell(tier, orbit)] + r.rank};
  }

  // The orbit an entry of the tier belongs to; entry < tierEntries(tier).
  int orbitAt(int tier, std::uint64_t entry) const;

  TierSlot placementAt(int tier, std::uint64_t entry) const {
    const int orbit = orbitAt(tier, entry);
    const int fox = canonicalFox(orbit);
    const SquareSet squeezed =
        ranks_.unrank(foxRowOf(fox), entry - orbitStart(tier, orbit), geese_, tier - geese_);
    const SquareSet geese = spread(squeezed, fox);
    return {fox, geese, classes_.isRepresentative(orbit, geese)};
  }

  bool isRepresentative(int orbit, SquareSet geese) const {
    return classes_.isRepresentative(orbit, geese);
  }

  static int foxRowOf(int fox) { return weightOf(fox); }

 private:
  std::size_t startCell(int tier, int orbit) const {
    return static_cast<std::size_t>(tier - lowest_) * static_cast<std::size_t>(foxOrbits() + 1) +
           static_cast<std::size_t>(orbit);
  }

  int geese_;
  ClassIndex classes_;
  RowSumRanks ranks_;
  int lowest_ = 0;
  int highest_ = -1;
  std::vector<std::uint64_t> starts_;  // by tier, each orbit's first entry and the tier's end
};

// The entries of one tier in order, each set found from the one before without an unrank: a
// solver's pass over a tier, or over a range of it (first entry given) for one thread.
class TierWalk {
 public:
  TierWalk(const TierIndex& index, int tier, std::uint64_t first = 0);

  bool done() const { return entry_ >= end_; }
  std::uint64_t entry() const { return entry_; }
  int fox() const { return fox_; }
  int orbit() const { return orbit_; }
  SquareSet geese() const { return spread(squeezed_, fox_); }
  // The geese among the 32 squares the fox leaves free (layout.hpp: squeeze).
  SquareSet squeezedGeese() const { return squeezed_; }
  bool representative() const { return index_->isRepresentative(orbit_, geese()); }

  void next() {
    if (++entry_ >= end_) return;
    const SquareSet following = index_->ranks().next(foxRow_, squeezed_);
    if (following != 0) {
      squeezed_ = following;
      return;
    }
    do
      ++orbit_;
    while (index_->orbitEntries(tier_, orbit_) == 0);
    startOrbit();
  }

 private:
  void startOrbit() {
    fox_ = index_->canonicalFox(orbit_);
    foxRow_ = TierIndex::foxRowOf(fox_);
    squeezed_ = index_->ranks().unrank(foxRow_, 0, index_->geese(), tier_ - index_->geese());
  }

  const TierIndex* index_;
  int tier_;
  std::uint64_t entry_;
  std::uint64_t end_;
  int orbit_ = 0;
  int fox_ = 0;
  int foxRow_ = 0;
  SquareSet squeezed_ = 0;
};

// The symmetries that keep every row: the identity and the left-right mirror.
std::vector<Symmetry> rowKeepingSymmetries();

// Each tier's entries (one side to move, holes included), lowest row sum first, with the row sum
// of the first.
struct TierSizes {
  int lowestTier;
  std::vector<std::uint64_t> entries;
};
TierSizes tierSizes(int geese, const std::vector<Symmetry>& group);

}  // namespace talvorn::solve
