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

// What every turn of the host rules leaves, each capture prefix the rules let the fox stop at once.
std::vector<Reached> byTheRules(const Position& p, const game::Rules& rules) {
  std::vector<Reached> out;
  for (const game::TurnPlay& t : game::turnsFrom(p, rules))
    out.push_back({t.after.foxSquare(), geeseOf(t.after)});
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<Reached> byTheChecker(int fox, Set geese, Side toMove, const game::Rules& rules) {
  const Moves moves(rules);
  std::vector<Reached> out;
  if (toMove == Side::Fox) {
    moves.forFoxTurns(
        fox, geese, std::popcount(geese),
        [&](int land, Set after, int left) {
          EXPECT_EQ(left, std::popcount(after));
          out.push_back({land, after});
        },
        [&](int to) {
          out.push_back({to, geese});
        });
  } else {
    moves.forGooseSteps(fox, geese, [&](Set after) { out.push_back({fox, after}); });
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The rules the checker is compared under: each rule away from the standard game on its own, and
// together; each with a threshold that lets capture sequences run long and one that cuts them.
struct RuleSet {
  const char* name;
  game::Rules rules;
};

game::Rules with(game::Rules rules, game::GooseSteps steps, game::BoardLines lines,
                 game::Captures captures) {
  rules.gooseSteps = steps;
  rules.lines = lines;
  rules.captures = captures;
  return rules;
}

const std::vector<RuleSet>& ruleSets() {
  using game::BoardLines;
  using game::Captures;
  using game::GooseSteps;
  static const std::vector<RuleSet> sets = {
      {"standard", game::kStandardRules},
      {"geese never backward",
       with({}, GooseSteps::NeverBackward, BoardLines::AsDrawn, Captures::Optional)},
      {"orthogonal lines",
       with({}, GooseSteps::AnyDirection, BoardLines::Orthogonal, Captures::Optional)},
      {"compulsory captures",
       with({}, GooseSteps::AnyDirection, BoardLines::AsDrawn, Captures::Compulsory)},
      {"captures to the end",
       with({}, GooseSteps::AnyDirection, BoardLines::AsDrawn, Captures::ToTheEnd)},
      {"orthogonal, to the end, never backward",
       with({}, GooseSteps::NeverBackward, BoardLines::Orthogonal, Captures::ToTheEnd)},
  };
  return sets;
}

// Compares the two for one position; false (with the position named) when they part.
bool sameMoves(const std::vector<Reached>& want, int fox, Set geese, Side toMove,
               const RuleSet& set) {
  const std::vector<Reached> got = byTheChecker(fox, geese, toMove, set.rules);
  if (want == got) return true;
  ADD_FAILURE() << game::formatPosition(positionOf(fox, geese, toMove)) << " (" << set.name
                << ", the fox wins below " << set.rules.foxWinsBelow << "): the rules give "
                << want.size() << " turns, the checker " << got.size();
  return false;
}

bool sameMoves(int fox, Set geese, Side toMove, const RuleSet& set) {
  return sameMoves(byTheRules(positionOf(fox, geese, toMove), set.rules), fox, geese, toMove, set);
}

// Every placement of three geese, both sides to move, under each rule set: with the fox winning
// below one goose a capture sequence runs to the last goose, below three the first capture ends
// the game. Each rule set away from the standard game must also give some position other turns
// than the standard game does, or it would compare nothing of its own.
TEST(CheckerMoves, AreTheRulesTurnsForEveryPlacementOfThreeGeese) {
  for (const int foxWinsBelow : {1, 3}) {
    std::vector<int> parted(ruleSets().size());
    std::vector<int> own(ruleSets().size());
    const game::Rules standard = game::kStandardRules.withFoxWinsBelow(foxWinsBelow);
    for (int fox = 0; fox < kSquareCount; ++fox) {
      for (Set free = 0b111; free < square(kFreeSquares); free = nextSameSize(free)) {
        const Set geese = besideFox(free, fox);
        for (const Side side : {Side::Fox, Side::Geese}) {
          const Position p = positionOf(fox, geese, side);
          const std::vector<Reached> inStandard = byTheRules(p, standard);
          for (std::size_t k = 0; k < ruleSets().size(); ++k) {
            const RuleSet set{ruleSets()[k].name,
                              ruleSets()[k].rules.withFoxWinsBelow(foxWinsBelow)};
            const std::vector<Reached> want = byTheRules(p, set.rules);
            own[k] += want != inStandard ? 1 : 0;
            if (parted[k] < 5) parted[k] += sameMoves(want, fox, geese, side, set) ? 0 : 1;
          }
        }
      }
    }
    for (std::size_t k = 0; k < ruleSets().size(); ++k) {
      const RuleSet& set = ruleSets()[k];
      EXPECT_EQ(parted[k], 0) << set.name << ", below " << foxWinsBelow;
      if (set.rules.standardMovement()) continue;
      EXPECT_GT(own[k], 0) << set.name << ", below " << foxWinsBelow;
    }
  }
}

// Crowded boards, where capture sequences branch and the geese block each other.
TEST(CheckerMoves, AreTheRulesTurnsOnRandomBoardsOfEightToThirteenGeese) {
  std::mt19937_64 random(20261225);
  for (const RuleSet& base : ruleSets()) {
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
          const RuleSet rules{base.name, base.rules.withFoxWinsBelow(foxWinsBelow)};
          for (const Side side : {Side::Fox, Side::Geese})
            parted += sameMoves(squares[0], set, side, rules) ? 0 : 1;
        }
      }
    }
    EXPECT_EQ(parted, 0) << base.name;
  }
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
