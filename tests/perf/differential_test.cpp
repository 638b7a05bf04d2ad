// Every term, the evaluation and the search of the engine against the oracle's straightforward
// versions on the board array, on positions drawn with a fixed seed: the same counts, scores, rows
// and bits, and the same request results leaf by leaf.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "eval/evaluation.hpp"
#include "eval/pattern_tables.hpp"
#include "oracle.hpp"
#include "reference.hpp"
#include "talvorn/engine.hpp"

namespace talvorn {
namespace {

using oracle::EvalScratch;
using oracle::Position;

// Raw engine output only, so the draws are the same with every standard library.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}
  int Below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
  bool Percent(int chance) { return Below(100) < chance; }

 private:
  std::mt19937_64 engine_;
};

i16 GooseCode(Draw& draw) {
  const i16 code = static_cast<i16>(draw.Below(1000));
  return code == kFoxCode ? i16{14} : code;
}

i16 EmptyCode(Draw& draw) {
  return static_cast<i16>(-1 - draw.Below(200));
}

void Recount(Position& p) {
  p.GooseCount = 0;
  for (int s = 0; s < kSquareCount; ++s) {
    if (isGoose(p.Board[s])) ++p.GooseCount;
  }
}

// The fox on `fox`; every other square a goose with the given chance, else empty.
Position RandomPosition(Draw& draw, int fox, int goosePercent) {
  Position p;
  for (int s = 0; s < kSquareCount; ++s)
    p.Board[s] = draw.Percent(goosePercent) ? GooseCode(draw) : EmptyCode(draw);
  p.Board[fox] = kFoxCode;
  p.FoxSquare = static_cast<i16>(fox);
  Recount(p);
  return p;
}

std::uint32_t Bits(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

std::string Describe(const Position& p) {
  std::ostringstream text;
  text << "fox " << p.FoxSquare << ", geese on";
  for (int s = 0; s < kSquareCount; ++s) {
    if (isGoose(p.Board[s])) text << ' ' << s;
  }
  return text.str();
}

struct EvalSetting {
  bool foxSide;
  i16 searchDepth;
  i16 geeseEvalMode;
};

constexpr EvalSetting kEvalSettings[] = {
    {true, 3, 0},  {true, 0, 0},  {false, 0, 0},  {false, 3, 0}, {false, -1, 0},
    {false, 0, 2}, {false, 7, 2}, {false, 1, -3}, {true, 7, 2},
};

// The oracle's terms need the board tables and the evaluation's scratch; shuffled tables, since
// no term may depend on the order.
struct Reference {
  oracle::Geometry geometry;
  EvalScratch scratch;
  Reference() { oracle::BuildGeometry(geometry); }
};

// The engine's position for the same board.
talvorn::Position Squares(const Position& p) {
  talvorn::Position squares;
  for (int s = 0; s < kSquareCount; ++s) {
    if (isGoose(p.Board[s])) squares.geese |= bit(s);
  }
  squares.fox = p.FoxSquare;
  squares.gooseCount = p.GooseCount;
  return squares;
}

oracle::Settings OracleSettings(const EvalSetting& e) {
  oracle::Settings settings;
  settings.EnginePlaysFox = e.foxSide ? oracle::kTrue : oracle::kFalse;
  settings.SearchDepth = e.searchDepth;
  settings.GeeseEvalMode = e.geeseEvalMode;
  return settings;
}

Settings EngineSettings(const EvalSetting& e) {
  Settings settings;
  settings.enginePlaysFox = e.foxSide;
  settings.searchDepth = e.searchDepth;
  settings.geeseEvalMode = e.geeseEvalMode;
  return settings;
}

// Compares every term and the evaluation in every setting on one position; stops at the first
// difference.
void ExpectSameTerms(const Position& p, Reference& ref) {
  SCOPED_TRACE(Describe(p));
  using namespace oracle;
  const talvorn::Position f = Squares(p);
  ASSERT_EQ(countFoxJumps(f), CountFoxJumps(p, ref.geometry));
  ASSERT_EQ(countFoxSteps(f), CountFoxSteps(p, ref.geometry));
  ASSERT_EQ(foxCanMove(f), CountFoxSteps(p, ref.geometry) + CountFoxJumps(p, ref.geometry) != 0);
  ASSERT_EQ(countGooseNeighbours(f), CountGooseNeighbours(p, ref.geometry));
  ASSERT_EQ(countReachableSquares(f),
            CountReachableSquares(p, ref.geometry, ref.scratch, p.FoxSquare));

  const i16 arm = ArmOfSquare(p.FoxSquare);
  if (arm != 0) {
    RotateBoard(p, ref.scratch, arm);
    int row = -1;
    const float trap = ScoreFoxTrap(ref.scratch, &row);
    const PatternFit fit = scoreFoxTrap(f);
    ASSERT_EQ(fit.score, trap);
    ASSERT_EQ(fit.row, row);
  }
  RotateBoard(p, ref.scratch, 1);
  int formation = -1;
  const float formationScore = ScoreGeeseFormation(ref.scratch, &formation);
  const PatternFit fit = scoreFormation(f);
  ASSERT_EQ(fit.score, formationScore);
  ASSERT_EQ(fit.row, formation);
  ASSERT_EQ(scoreShape(f), ScoreGeeseShape(ref.scratch));

  for (const EvalSetting& e : kEvalSettings) {
    const oracle::Settings settings = OracleSettings(e);
    const float expected = EvaluatePosition({p, ref.geometry, settings, ref.scratch});
    ASSERT_EQ(Bits(evaluate(f, EngineSettings(e))), Bits(expected))
        << "fox side " << e.foxSide << ", depth " << e.searchDepth << ", mode " << e.geeseEvalMode;
  }
}

TEST(FastTerms, MatchTheReferenceOnRandomPositions) {
  Draw draw(20261222);
  Reference ref;
  for (const int density : {5, 25, 45, 65, 85}) {
    for (int fox = 0; fox < kSquareCount; ++fox) {
      for (int n = 0; n < 40; ++n) {
        ExpectSameTerms(RandomPosition(draw, fox, density), ref);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// An evaluation asked only for values above a threshold must give the exact value whenever it is
// above, and otherwise a value no higher than the threshold: thresholds around the true value, on
// both sides of it and on it.
TEST(FastTerms, EvaluationAboveAThresholdIsExactAboveIt) {
  Draw draw(99);
  Reference ref;
  int cutShort = 0;
  for (int n = 0; n < 3000; ++n) {
    const Position p = RandomPosition(draw, draw.Below(kSquareCount), 20 + draw.Below(60));
    const talvorn::Position f = Squares(p);
    const EvalSetting& e = kEvalSettings[draw.Below(std::size(kEvalSettings))];
    const Settings settings = EngineSettings(e);
    const float exact = oracle::EvaluatePosition({p, ref.geometry, OracleSettings(e), ref.scratch});
    for (const float offset : {-300.0f, -25.0f, -0.5f, 0.0f, 0.5f, 40.0f, 400.0f}) {
      const float above = exact + offset;
      const float v = e.foxSide ? evaluateForFox(f, above) : evaluateForGeese(f, settings, above);
      if (exact > above) {
        ASSERT_EQ(Bits(v), Bits(exact)) << Describe(p) << ", above " << above;
      } else {
        ASSERT_LE(v, above) << Describe(p) << ", exact " << exact;
        if (Bits(v) != Bits(exact)) ++cutShort;
      }
    }
  }
  EXPECT_GT(cutShort, 1000);  // the bounds really end evaluations early
}

// Random positions seldom fit a pattern, so these are built to: the squares a pattern row (as
// drawn or mirrored, through the turn of an arm) needs geese on get them, the fox stands where
// the row allows it (in that arm, for a fox trap), and the rest is random.
Position AroundPattern(Draw& draw, const i16 (&codes)[kSquareCount], bool mirrored, int arm,
                       bool foxInArm) {
  i16 code[kSquareCount];
  for (int k = 0; k < kSquareCount; ++k)
    code[kRotationSource[arm][k]] = mirrored ? codes[kMirror[k]] : codes[k];
  std::vector<int> places;
  for (int s = 0; s < kSquareCount; ++s) {
    if (code[s] == 2) {
      places.assign(1, s);
      break;
    }
    if (code[s] != 1 && code[s] != 3 && (!foxInArm || kArm[s] == arm)) places.push_back(s);
  }
  const int fox = places.empty() ? draw.Below(kSquareCount)
                                 : places[draw.Below(static_cast<int>(places.size()))];
  Position p = RandomPosition(draw, fox, draw.Below(60));
  for (int s = 0; s < kSquareCount; ++s) {
    if (s == fox) continue;
    if (code[s] == 1 || (code[s] == 5 && draw.Percent(50))) p.Board[s] = GooseCode(draw);
    if (code[s] == 3 && draw.Percent(50)) p.Board[s] = EmptyCode(draw);
  }
  Recount(p);
  return p;
}

TEST(FastTerms, MatchTheReferenceWherePatternsFit) {
  Draw draw(7);
  Reference ref;
  int trapsFitted = 0;
  int formationsFitted = 0;
  for (int n = 0; n < 12; ++n) {
    for (int arm = 1; arm <= 4; ++arm) {
      for (const FoxTrapPattern& row : kFoxTrapPatterns) {
        for (const bool mirrored : {false, true}) {
          const Position p = AroundPattern(draw, row.codes, mirrored, arm, true);
          ExpectSameTerms(p, ref);
          if (HasFatalFailure()) return;
          if (scoreFoxTrap(Squares(p)).score != 0) ++trapsFitted;
        }
      }
    }
    for (const FormationPattern& formation : kFormationPatterns) {
      for (const bool mirrored : {false, true}) {
        const Position p = AroundPattern(draw, formation.codes, mirrored, 1, false);
        ExpectSameTerms(p, ref);
        if (HasFatalFailure()) return;
        if (scoreFormation(Squares(p)).score != 0) ++formationsFitted;
      }
    }
  }
  // The positions must really reach the fitting rows, or the comparison proves little.
  EXPECT_GT(trapsFitted, 200);
  EXPECT_GT(formationsFitted, 100);
}

// A ply of goose moves reads what the geese side's evaluation takes from it once, for all of its
// leaves, and passes over the fox traps when no single step can complete one: every position one
// goose step from a parent must score as it does on its own. The parents are trap positions with
// one goose stepped away, so that many of their steps complete a trap.
TEST(FastTerms, PositionsOneGooseStepBelowScoreAsOnTheirOwn) {
  Draw draw(17);
  int trapsCompleted = 0;
  for (int n = 0; n < 4; ++n) {
    for (int arm = 1; arm <= 4; ++arm) {
      for (const FoxTrapPattern& row : kFoxTrapPatterns) {
        for (const bool mirrored : {false, true}) {
          talvorn::Position parent = Squares(AroundPattern(draw, row.codes, mirrored, arm, true));
          const SquareSet free = parent.empty();
          std::vector<SquareSet> steps;
          for (SquareSet geese = parent.geese; geese != 0; geese &= geese - 1) {
            const int s = lowestSquare(geese);
            for (SquareSet to = kLineTables.neighbours[s] & free; to != 0; to &= to - 1)
              steps.push_back(bit(s) | bit(lowestSquare(to)));
          }
          if (steps.empty()) continue;
          parent.geese ^= steps[draw.Below(static_cast<int>(steps.size()))];
          const bool parentFits = scoreFoxTrap(parent).score != 0;
          for (SquareSet geese = parent.geese; geese != 0; geese &= geese - 1) {
            const int s = lowestSquare(geese);
            for (SquareSet to = kLineTables.neighbours[s] & parent.empty(); to != 0; to &= to - 1) {
              talvorn::Position child = parent;
              child.geese ^= bit(s) | bit(lowestSquare(to));
              if (!parentFits && scoreFoxTrap(child).score != 0) ++trapsCompleted;
              for (const EvalSetting& e : kEvalSettings) {
                if (e.foxSide) continue;
                const Settings settings = EngineSettings(e);
                NoRecord none;
                FreshReach reach;
                const float below =
                    evaluateForGeese(geeseSideBelow(parent, settings), child, kExact, none, reach);
                ASSERT_EQ(Bits(below), Bits(evaluateForGeese(child, settings)))
                    << "fox " << child.fox << ", goose " << s << " to " << lowestSquare(to)
                    << ", depth " << e.searchDepth << ", mode " << e.geeseEvalMode;
              }
            }
          }
        }
      }
    }
  }
  // The steps must really complete traps, or the comparison proves little.
  EXPECT_GT(trapsCompleted, 300);
}

// The shape term's table covers the geese on its eleven outer squares: every one of the 2048
// sets, with the fox on each free square and random geese on the last row.
TEST(FastTerms, ShapeMatchesForEveryOuterSet) {
  Draw draw(11);
  Reference ref;
  for (int index = 0; index < (1 << 11); ++index) {
    const SquareSet outer = shape::outerGeese(index);
    for (int fox = 0; fox < kSquareCount; ++fox) {
      if (has(outer, fox)) continue;
      Position p = RandomPosition(draw, fox, 0);
      for (int s = 0; s < kSquareCount; ++s) {
        const bool lastRow = s >= 30 && draw.Percent(40);
        if (s != fox && (has(outer, s) || lastRow)) p.Board[s] = GooseCode(draw);
      }
      Recount(p);
      oracle::RotateBoard(p, ref.scratch, 1);
      ASSERT_EQ(scoreShape(Squares(p)), oracle::ScoreGeeseShape(ref.scratch)) << Describe(p);
    }
  }
}

struct LeafTrace {
  std::vector<LeafInfo> leaves;
  static void Record(void* context, const LeafInfo& leaf) {
    static_cast<LeafTrace*>(context)->leaves.push_back(leaf);
  }
};

void ExpectSamePass(const PassRecord& fast, const PassRecord& reference) {
  ASSERT_EQ(fast.count, reference.count);
  for (int i = 0; i < fast.count; ++i)
    ASSERT_EQ(fast.moves[i], reference.moves[i]) << "row " << i;
}

void ExpectSameResult(const MoveResult& fast, const MoveResult& reference) {
  ASSERT_EQ(fast.status, reference.status);
  ASSERT_EQ(fast.piece, reference.piece);
  ASSERT_EQ(fast.target, reference.target);
  ASSERT_EQ(fast.score, reference.score);
  ASSERT_EQ(fast.evaluations, reference.evaluations);
  ASSERT_EQ(fast.passCount, reference.passCount);
  for (int p = 0; p < fast.passCount; ++p) {
    SCOPED_TRACE(testing::Message() << "pass " << p);
    ExpectSamePass(fast.passes[p], reference.passes[p]);
  }
  ExpectSamePass(fast.ranked, reference.ranked);
}

void ExpectSameLeaves(const LeafTrace& fast, const LeafTrace& reference) {
  ASSERT_EQ(fast.leaves.size(), reference.leaves.size());
  for (std::size_t i = 0; i < fast.leaves.size(); ++i) {
    const LeafInfo& a = fast.leaves[i];
    const LeafInfo& b = reference.leaves[i];
    ASSERT_TRUE(a.foxSquare == b.foxSquare && a.geese == b.geese && Bits(a.value) == Bits(b.value))
        << "leaf " << i;
  }
}

// A request on a position with one fox and 8 to 13 geese with distinct codes, sometimes with the
// root's restrictions.
MoveRequest RandomRequest(Draw& draw, int level) {
  MoveRequest r;
  for (auto& v : r.board)
    v = EmptyCode(draw);
  const int fox = draw.Below(kSquareCount);
  r.board[fox] = kFoxCode;
  const int geese = 8 + draw.Below(6);
  std::vector<i16> codes;
  for (int placed = 0; placed < geese;) {
    const int s = draw.Below(kSquareCount);
    if (r.board[s] >= 0) continue;
    const i16 code = static_cast<i16>(20 + placed * 7);
    r.board[s] = code;
    codes.push_back(code);
    ++placed;
  }
  r.side = static_cast<i16>(draw.Below(4));
  r.level = static_cast<i16>(level);
  r.geeseEvalMode = draw.Percent(30) ? static_cast<i16>(1 + draw.Below(3)) : i16{0};
  r.jumpsOnly = draw.Percent(10) ? i16{1} : i16{0};
  if (draw.Percent(25)) {
    r.barredGoose = codes[draw.Below(geese)];
    r.barredTarget = draw.Percent(50) ? kBarAllTargets : static_cast<i16>(draw.Below(kSquareCount));
  }
  if (draw.Percent(25)) {
    r.heldGooseA = codes[draw.Below(geese)];
    r.releaseA = draw.Percent(50) ? kRelease : i16{0};
  }
  if (draw.Percent(15)) {
    r.heldGooseB = codes[draw.Below(geese)];
    r.releaseB = draw.Percent(50) ? kRelease : i16{149};
  }
  return r;
}

// Both paths run the same requests one after another on states of their own, so their random
// tables stay in step; every request must give the same result and the same leaves, in order and
// bit for bit. A third state runs the fast path without a leaf hook, where leaves that cannot
// change a ply's best are not finished: its results must be the same too.
TEST(FastSearch, RequestsMatchTheReferenceLeafByLeaf) {
  Draw draw(424242);
  Engine hooked;
  Engine unhooked;
  oracle::Oracle reference;
  LeafTrace fastLeaves;
  LeafTrace referenceLeaves;
  hooked.setLeafHook(&LeafTrace::Record, &fastLeaves);
  reference.setLeafHook(&LeafTrace::Record, &referenceLeaves);
  MoveResult fast;
  MoveResult plain;
  MoveResult expected;
  for (int n = 0; n < 8; ++n) {
    for (int level = 0; level <= 5; ++level) {
      const MoveRequest request = RandomRequest(draw, level);
      fastLeaves.leaves.clear();
      referenceLeaves.leaves.clear();
      hooked.whereShouldMove(request, fast);
      unhooked.whereShouldMove(request, plain);
      reference.whereShouldMove(request, expected);
      SCOPED_TRACE(testing::Message() << "request " << n << " at level " << level);
      ExpectSameResult(fast, expected);
      ExpectSameResult(plain, expected);
      ExpectSameLeaves(fastLeaves, referenceLeaves);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace talvorn
