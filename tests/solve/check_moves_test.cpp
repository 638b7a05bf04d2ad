// The checker's moves on sets of squares against the host rules' turns, and its walk over the
// placements of a layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "check_moves.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/game/rules.hpp"

namespace talvorn::solve::check {
namespace {

using game::Piece;
using game::Position;
using game::Side;

struct Reached {
  int fox = 0;
  Set geese = 0;
  friend auto operator<=>(const Reached&, const Reached&) = default;
};

Set geeseOf(const Position& p) {
  Set set = 0;
  for (int s = 0; s < kSquareCount; ++s) {
    if (p.squares[s] == Piece::Goose) set |= square(s);
  }
  return set;
}

Position positionOf(int fox, Set geese, Side toMove) {
  Position p;
  p.squares.fill(Piece::Empty);
  for (int s = 0; s < kSquareCount; ++s) {
    if ((geese & square(s)) != 0) p.squares[s] = Piece::Goose;
  }
  p.squares[fox] = Piece::Fox;
  p.toMove = toMove;
  return p;
}

// What every turn of the host rules leaves, each capture prefix once.
std::vector<Reached> byTheRules(const Position& p, int foxWinsBelow) {
  std::vector<Reached> out;
  for (const game::TurnPlay& t :
       game::turnsFrom(p, game::kStandardRules.withFoxWinsBelow(foxWinsBelow)))
    out.push_back({t.after.foxSquare(), geeseOf(t.after)});
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Reached> byTheChecker(int fox, Set geese, Side toMove, int foxWinsBelow) {
  std::vector<Reached> out;
  if (toMove == Side::Fox) {
    forFoxCaptures(fox, geese, std::popcount(geese), foxWinsBelow,
                   [&](int land, Set after, int left) {
                     EXPECT_EQ(left, std::popcount(after));
                     out.push_back({land, after});
                   });
    forFoxSteps(fox, geese, [&](int to) { out.push_back({to, geese}); });
  } else {
    forGooseSteps(fox, geese, [&](Set after) { out.push_back({fox, after}); });
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Compares the two for one position; false (with the position named) when they part.
bool sameMoves(int fox, Set geese, Side toMove, int foxWinsBelow) {
  const Position p = positionOf(fox, geese, toMove);
  const std::vector<Reached> want = byTheRules(p, foxWinsBelow);
  const std::vector<Reached> got = byTheChecker(fox, geese, toMove, foxWinsBelow);
  if (want == got) return true;
  ADD_FAILURE() << game::formatPosition(p) << " (the fox wins below " << foxWinsBelow
                << "): the rules give " << want.size() << " turns, the checker " << got.size();
  return false;
}

// Every placement of three geese, both sides to move: with the fox winning below one goose a
// capture sequence runs to the last goose, below three the first capture ends the game.
TEST(CheckerMoves, AreTheRulesTurnsForEveryPlacementOfThreeGeese) {
  for (const int foxWinsBelow : {1, 3}) {
    int parted = 0;
    for (int fox = 0; fox < kSquareCount && parted < 5; ++fox) {
      for (Set free = 0b111; free < square(kFreeSquares); free = nextSameSize(free)) {
        for (const Side side : {Side::Fox, Side::Geese})
          parted += sameMoves(fox, besideFox(free, fox), side, foxWinsBelow) ? 0 : 1;
      }
    }
    EXPECT_EQ(parted, 0);
  }
}

// Crowded boards, where capture sequences branch and the geese block each other.
TEST(CheckerMoves, AreTheRulesTurnsOnRandomBoardsOfEightToThirteenGeese) {
  std::mt19937_64 random(20261225);
  int parted = 0;
  for (int geese = 8; geese <= kStartGeese; ++geese) {
    for (int n = 0; n < 3000 && parted < 5; ++n) {
      std::vector<int> squares(kSquareCount);
      for (int s = 0; s < kSquareCount; ++s)
        squares[s] = s;
      std::shuffle(squares.begin(), squares.end(), random);
      Set set = 0;
      for (int k = 1; k <= geese; ++k)
        set |= square(squares[k]);
      for (const int foxWinsBelow : {1, kFewestGeese}) {
        for (const Side side : {Side::Fox, Side::Geese})
          parted += sameMoves(squares[0], set, side, foxWinsBelow) ? 0 : 1;
      }
    }
  }
  EXPECT_EQ(parted, 0);
}

// The walk visits every placement once, as the fox's square leaves it, and a share that starts
// in the middle starts where the walk from the beginning gets to.
TEST(CheckerWalk, VisitsEveryPlacementOnceAndStartsAnywhere) {
  for (const int geese : {1, 2, 3, 31, 32}) {
    const std::uint64_t placements = binomial(kFreeSquares, geese);
    for (const int fox : {0, 16, 32}) {
      std::set<Set> seen;
      Set free = colexSet(0, geese);
      for (std::uint64_t n = 0; n < placements; ++n) {
        if (n % 97 == 0 || n + 1 == placements) {
          ASSERT_EQ(colexSet(n, geese), free) << geese << " " << n;
        }
        const Set set = besideFox(free, fox);
        ASSERT_EQ(std::popcount(set), geese);
        ASSERT_EQ(set & ~kBoard, 0u);
        ASSERT_EQ(set & square(fox), 0u);
        seen.insert(set);
        if (n + 1 < placements) free = nextSameSize(free);
      }
      EXPECT_EQ(seen.size(), placements) << geese << " geese, the fox on " << fox;
    }
  }
}

}  // namespace
}  // namespace talvorn::solve::check
