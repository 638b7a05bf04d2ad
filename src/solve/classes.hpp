// The numbering of a layer's classes: a layer keeps one entry for each class of positions under
// a group of the board's symmetries, all of whose members have the same value. A class's
// representative is its member of the smallest full index (layout.hpp): the fox on the smallest
// square of its square's orbit, and of the goose sets that the symmetries fixing that square
// give, the smallest. The entry is
//
//   entry = fox orbit × C(32, g) + rank of the representative's geese among the 32 other squares
//
// so a rank and an unrank cost what they cost in the full index, plus one image of the geese a
// symmetry fixing the fox square. Entries whose geese are not the smallest of their images are
// never used (holes): only the fox squares that some symmetry other than the identity fixes have
// them. Under the identity alone the numbering is the full index.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout.hpp"
#include "symmetry.hpp"

namespace talvorn::solve {

class ClassIndex {
 public:
  explicit ClassIndex(const std::vector<Symmetry>& group) {
    symmetries_ = static_cast<int>(group.size());
    for (const Symmetry& s : group)
      images_.push_back(imageTable(s));
    std::array<bool, kSquareCount> placed{};
    for (int square = 0; square < kSquareCount; ++square) {
      if (placed[static_cast<std::size_t>(square)]) continue;
      // Squares are taken in order, so the first of an orbit met is its smallest.
      const int orbit = static_cast<int>(canonical_.size());
      canonical_.push_back(square);
      stabiliser_.emplace_back();
      for (std::size_t k = 0; k < group.size(); ++k) {
        const int to = group[k].image[static_cast<std::size_t>(square)];
        if (to == square && k != 0) stabiliser_.back().push_back(static_cast<int>(k));
        if (placed[static_cast<std::size_t>(to)]) continue;
        placed[static_cast<std::size_t>(to)] = true;
        orbitOf_[static_cast<std::size_t>(to)] = orbit;
        toCanonical_[static_cast<std::size_t>(to)] = inverseOf(group, k);
      }
    }
  }

  // The groups a layer can be kept under, by their size: all of the board's symmetries (8), those
  // that keep the rows (2, for rules under which the geese never step backward: symmetriesOf),
  // or the identity alone (1, the full index).
  static const ClassIndex& withSymmetries(int count) {
    static const ClassIndex board(boardSymmetries());
    static const ClassIndex rows(rowKeeping());
    static const ClassIndex identity(std::vector<Symmetry>(1, identitySymmetry()));
    if (count == board.symmetries()) return board;
    if (count == rows.symmetries()) return rows;
    if (count == 1) return identity;
    throw std::invalid_argument("no group of " + std::to_string(count) + " symmetries");
  }
  static bool knows(int count) {
    return count == 1 || count == static_cast<int>(rowKeeping().size()) ||
           count == static_cast<int>(boardSymmetries().size());
  }

  int symmetries() const { return symmetries_; }
  int foxOrbits() const { return static_cast<int>(canonical_.size()); }
  // Entries of one side to move, holes included.
  std::uint64_t sideEntries(int geese) const {
    return static_cast<std::uint64_t>(foxOrbits()) * placements(geese);
  }

  SquareSet apply(int symmetry, SquareSet set) const {
    const ByteImages& t = images_[static_cast<std::size_t>(symmetry)];
    SquareSet out = 0;
    for (std::size_t b = 0; b < t.size(); ++b)
      out |= t[b][(set >> (8 * b)) & 0xff];
    return out;
  }

  int orbitOf(int square) const { return orbitOf_[static_cast<std::size_t>(square)]; }
  // The geese of the position's class representative, whose fox stands on the smallest square of
  // the fox's orbit.
  SquareSet representativeGeese(int fox, SquareSet geese) const {
    return smallestImage(orbitOf(fox), apply(toCanonical_[static_cast<std::size_t>(fox)], geese));
  }

  // The entry of the position's class.
  std::uint64_t classOf(int fox, SquareSet geese, int geeseCount) const {
    const int orbit = orbitOf(fox);
    return static_cast<std::uint64_t>(orbit) * placements(geeseCount) +
           rankOf(squeeze(representativeGeese(fox, geese),
                          canonical_[static_cast<std::size_t>(orbit)]));
  }

  // The representative an entry stands for; a hole's is no representative (isRepresentative).
  Placement placementAt(std::uint64_t entry, int geeseCount) const {
    const std::uint64_t per = placements(geeseCount);
    const int fox = canonical_[static_cast<std::size_t>(entry / per)];
    return {fox, spread(unrank(entry % per, geeseCount), fox)};
  }
  int canonicalFox(int orbit) const { return canonical_[static_cast<std::size_t>(orbit)]; }

  // Whether the geese, with the fox on the orbit's smallest square, are the smallest of the
  // images that the symmetries fixing that square give; colex order is the order of the sets as
  // numbers, so no rank is needed.
  bool isRepresentative(int orbit, SquareSet geese) const {
    return smallestImage(orbit, geese) == geese;
  }
  bool hasHoles(int orbit) const { return !stabiliser_[static_cast<std::size_t>(orbit)].empty(); }

  // Calls visit(fox, geese) once for each distinct member of the position's class.
  template <class Visit>
  void forEachMember(int fox, SquareSet geese, Visit&& visit) const {
    std::array<std::pair<int, SquareSet>, 8> seen{};
    std::size_t count = 0;
    for (int k = 0; k < symmetries_; ++k) {
      const std::pair<int, SquareSet> image{imageOfSquare(k, fox), apply(k, geese)};
      if (std::find(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(count), image) !=
          seen.begin() + static_cast<std::ptrdiff_t>(count))
        continue;
      seen[count++] = image;
      visit(image.first, image.second);
    }
  }

 private:
  using ByteImages = std::array<std::array<SquareSet, 256>, (kSquareCount + 7) / 8>;

  static std::vector<Symmetry> rowKeeping() {
    std::vector<Symmetry> kept;
    for (const Symmetry& s : boardSymmetries()) {
      if (s.keepsRows) kept.push_back(s);
    }
    return kept;
  }

  static Symmetry identitySymmetry() {
    Symmetry s;
    for (int square = 0; square < kSquareCount; ++square)
      s.image[static_cast<std::size_t>(square)] = static_cast<std::uint8_t>(square);
    s.keepsRows = true;
    return s;
  }

  static ByteImages imageTable(const Symmetry& s) {
    ByteImages t{};
    for (std::size_t b = 0; b < t.size(); ++b) {
      for (unsigned v = 0; v < 256; ++v)
        t[b][v] = s.apply((SquareSet{v} << (8 * b)) & kAllSquares);
    }
    return t;
  }

  // The group member that undoes member k.
  static int inverseOf(const std::vector<Symmetry>& group, std::size_t k) {
    for (std::size_t j = 0; j < group.size(); ++j) {
      bool undoes = true;
      for (int square = 0; square < kSquareCount && undoes; ++square)
        undoes = group[j].image[group[k].image[static_cast<std::size_t>(square)]] == square;
      if (undoes) return static_cast<int>(j);
    }
    throw std::logic_error("the symmetries are not a group");
  }

  int imageOfSquare(int symmetry, int square) const {
    return std::countr_zero(apply(symmetry, bit(square)));
  }

  SquareSet smallestImage(int orbit, SquareSet geese) const {
    SquareSet smallest = geese;
    for (const int k : stabiliser_[static_cast<std::size_t>(orbit)])
      smallest = std::min(smallest, apply(k, geese));
    return smallest;
  }

  int symmetries_ = 1;
  std::vector<ByteImages> images_;
  std::vector<int> canonical_;                // the smallest square of each fox orbit
  std::vector<std::vector<int>> stabiliser_;  // the symmetries other than the identity fixing it
  std::array<int, kSquareCount> orbitOf_{};
  std::array<int, kSquareCount> toCanonical_{};  // a symmetry taking the square to its orbit's
};

}  // namespace talvorn::solve
