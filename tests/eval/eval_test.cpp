// The evaluation terms case by case, on the engine's sets of squares and on the oracle's board
// array, and the driver that combines them.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "eval/explain.hpp"
#include "eval/terms.hpp"
#include "reference.hpp"
#include "talvorn/engine.hpp"
#include "test_support.hpp"

namespace talvorn {
namespace {

using namespace oracle;
using test::MakeBoard;

// One board as the oracle's terms see it (the board array and the request's tables) and as the
// engine's terms see it (the sets of squares).
struct EvalBench {
  // The bench holds two views of the same position: position, geometry, settings and scratch feed
  // the oracle's terms, squares feeds the engine's. The constructor fills both from one board, so
  // a difference between the two results comes from the terms and not from the input.
  oracle::Position position;
  oracle::Geometry geometry;
  oracle::Settings settings;
  EvalScratch scratch;
  talvorn::Position squares;

  // The shuffled order of the adjacency rows must not matter to any term, so each setup uses the
  // tables a move request would build from the given generator state.
  explicit EvalBench(const Board& board, std::uint32_t generator = 0xFFFFFFFFu) {
    position.Board = board;
    position.GooseCount = static_cast<i16>(test::CountGeese(board));
    // The walk goes down from square 32, so on a board with two foxes the last write is the lower
    // numbered square. Without a fox, FoxSquare keeps its initial value, which squares.fox then
    // takes over as well.
    for (int s = kSquareCount - 1; s >= 0; --s) {
      if (board[s] == kFoxCode) position.FoxSquare = static_cast<i16>(s);
      if (isGoose(board[s])) squares.geese |= bit(s);
    }
    squares.fox = position.FoxSquare;
    squares.gooseCount = position.GooseCount;
    // The generator state has to be in place before BuildGeometry runs, since the order of the
    // adjacency rows comes from it. Setting it afterwards would leave the different generators
    // tried by the tests without effect.
    geometry.RandomState = generator;
    BuildGeometry(geometry);
  }

  // Runs the oracle's driver on this bench. The three settings are written first and stay in the
  // bench after the call; position is handed over as it is, so a caller can check afterwards that
  // it was not changed.
  float Evaluate(bool enginePlaysFox, i16 searchDepth, i16 mode,
                 EvaluationDetail* detail = nullptr) {
    settings.EnginePlaysFox = enginePlaysFox ? kTrue : kFalse;
    settings.SearchDepth = searchDepth;
    settings.GeeseEvalMode = mode;
    return EvaluatePosition({position, geometry, settings, scratch}, detail);
  }

  // Fills scratch.RotatedBoard with arm 1, which is no turn, so pattern tests can name squares by
  // their own numbers. It has to run before the oracle's pattern terms, because they take scratch
  // and not the position. A failing ASSERT leaves this helper and not the test that called it.
  void RotateUnturned() { ASSERT_EQ(RotateBoard(position, scratch, 1), 0); }
};

// ---------------------------------------------------------------------------------------------
// Piece counters and grid coordinates

struct CounterCase {
  const char* name;
  // A fox of -1 asks for a board without a fox. The test then checks the oracle's counters alone.
  int fox;
  std::vector<int> geese;
  // Captures open to the fox: a goose next to it on a line of three, with the landing square
  // empty.
  int jumps;
  // Empty squares next to the fox along the lines of the board. On 16 there are eight neighbours,
  // on 0 there are three: 1, 3 and 4.
  int steps;
};

class FoxCounters : public ::testing::TestWithParam<CounterCase> {};

// The counts are taken under three generator states, so a counter that depended on the order of
// the adjacency rows would show itself here.
TEST_P(FoxCounters, CountOpenCapturesAndSteps) {
  const auto& c = GetParam();
  for (const std::uint32_t generator : {0xFFFFFFFFu, 1u, 0xABCDEF01u}) {
    EvalBench setup(MakeBoard(c.fox, c.geese), generator);
    EXPECT_EQ(CountFoxJumps(setup.position, setup.geometry), c.jumps);
    EXPECT_EQ(CountFoxSteps(setup.position, setup.geometry), c.steps);
    if (c.fox < 0) continue;  // the engine's terms only ever see a board with its fox
    EXPECT_EQ(countFoxJumps(setup.squares), c.jumps);
    EXPECT_EQ(countFoxSteps(setup.squares), c.steps);
    // foxCanMove must agree with the two counts: it is false when both are zero, as in
    // SurroundedFox, where the geese fill every neighbour and every landing square behind them.
    EXPECT_EQ(foxCanMove(setup.squares), c.jumps + c.steps != 0);
  }
}

// In the first case the fox on 16 has eight neighbours, two of them geese, which leaves 6 steps.
// In CornerOfTopArm the fox on 0 jumps over 1 onto 2 and over 3 onto 8, and its one step goes to
// 4. In GooseBehindGooseBlocksTheLine the goose on 4 takes the landing square behind 9, so there
// is no capture and 8 - 1 = 7 steps remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoxCounters,
    ::testing::Values(
        // Over 9 onto 4 and over 15 onto 14; no line of three runs diagonally from 16.
        CounterCase{"CentreWithTwoOrthogonalCaptures", 16, {9, 15}, 2, 6},
        CounterCase{"CentreDiagonalNeverCaptures", 16, {10, 8, 22, 24}, 0, 4},
        CounterCase{"CornerOfTopArm", 0, {1, 3}, 2, 1},
        CounterCase{"GooseBehindGooseBlocksTheLine", 16, {9, 4}, 0, 7},
        CounterCase{"SurroundedFox", 0, {1, 2, 3, 4, 8, 10}, 0, 0},
        CounterCase{"NoFox", -1, {1, 2, 3}, 0, 0}),
    test::CaseName{});

struct NeighbourCase {
  const char* name;
  int fox;
  std::vector<int> geese;
  // Geese next to the lowest numbered goose; 0 when the board has no geese.
  int count;
};

class GooseNeighbours : public ::testing::TestWithParam<NeighbourCase> {};

// The term looks around one goose, not around all of them. That keeps the expected numbers small
// and makes the numbering of the squares part of the result.
TEST_P(GooseNeighbours, LookOnlyAtTheLowestNumberedGoose) {
  const auto& c = GetParam();
  EvalBench setup(MakeBoard(c.fox, c.geese));
  EXPECT_EQ(CountGooseNeighbours(setup.position, setup.geometry), c.count);
  EXPECT_EQ(countGooseNeighbours(setup.squares), c.count);
}

// In FarGooseIgnored the lowest goose is on 4: 5, 9 and 10 are next to it and 30 is not, so the
// count is 3. In OnlyTheFirstGooseCounts the geese on 20 and 21 touch each other, but neither
// touches 0, so the count is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, GooseNeighbours,
    ::testing::Values(NeighbourCase{"FoxBesideTheGooseIsNoGoose", 0, {3, 4}, 1},
                      NeighbourCase{"FarGooseIgnored", 32, {4, 5, 9, 10, 30}, 3},
                      NeighbourCase{"OnlyTheFirstGooseCounts", 16, {0, 20, 21}, 0},
                      NeighbourCase{"NoGeese", 16, {}, 0}),
    test::CaseName{});

TEST(GridCoordinates, MatchTheCellsOfTheCross) {
  for (i16 s = 0; s < kSquareCount; ++s) {
    EXPECT_EQ(SquareColumn(s), test::kCells[s].column) << "square " << s;
    EXPECT_EQ(SquareRow(s), test::kCells[s].row) << "square " << s;
  }
}

// Values outside 0..32 must not index past a table. They fall back to the cell of square 32,
// column 5 and row 7. The list takes the values just outside both ends, one a little further off,
// and the two limits of i16.
TEST(GridCoordinates, AnyOtherValueReadsAsSquare32) {
  for (const i16 s : {i16{-1}, i16{33}, i16{40}, i16{32767}, i16{-32768}}) {
    EXPECT_EQ(SquareColumn(s), 5) << s;
    EXPECT_EQ(SquareRow(s), 7) << s;
  }
}

// ---------------------------------------------------------------------------------------------
// Rotation and matching

// Where RotatedBoard at grid position (column c, row r) takes its value from, by arm.
int RotationSource(int arm, int k) {
  // Columns and rows run from 1 to 7, so 8 - x reflects a coordinate. SquareAt takes the row
  // first. For k = 0, at column 3 and row 1, arm 2 reads row 3, column 7, which is square 12; arm
  // 3 reads row 7, column 5, square 32; arm 4 reads row 5, column 1, square 20.
  const int c = test::kCells[k].column;
  const int r = test::kCells[k].row;
  switch (arm) {
    case 1:
      return test::SquareAt(r, c);
    case 2:
      return test::SquareAt(c, 8 - r);
    case 3:
      return test::SquareAt(8 - r, 8 - c);
    // This branch is arm 4, but any other value would land here too, so callers have to keep to
    // 1..4.
    default:
      return test::SquareAt(8 - c, r);
  }
}

// Gives each square the value 100 plus its own number, so a value found in the rotated board names
// the square it came from. It is no playable position and serves the rotation tests.
Board NumberedBoard() {
  Board board;
  for (int k = 0; k < kSquareCount; ++k)
    board[k] = static_cast<i16>(100 + k);
  return board;
}

class Rotation : public ::testing::TestWithParam<int> {};

// Compares all 33 places with RotationSource, which works the turn out from grid coordinates.
TEST_P(Rotation, TurnsTheChosenArmToTheTop) {
  const int arm = GetParam();
  EvalBench setup(NumberedBoard());
  ASSERT_EQ(RotateBoard(setup.position, setup.scratch, static_cast<i16>(arm)), 0);
  for (int k = 0; k < kSquareCount; ++k)
    EXPECT_EQ(setup.scratch.RotatedBoard[k], 100 + RotationSource(arm, k)) << "index " << k;
}

INSTANTIATE_TEST_SUITE_P(Arms, Rotation, ::testing::Values(1, 2, 3, 4));

// Spells the turns out as plain numbers, independent of RotationSource. The order along the top
// row tells a turn from a reflection: arm 3 gives 32, 31, 30, while a flip from top to bottom
// would give 30, 31, 32. The value at index 32 pins the opposite corner.
TEST(Rotation, ArmEndsLandOnTheTopRow) {
  EvalBench setup(NumberedBoard());
  // Each call overwrites the same RotatedBoard, so the lambda copies the four values out, less the
  // 100, before the next turn.
  const auto top = [&](i16 arm) {
    RotateBoard(setup.position, setup.scratch, arm);
    const auto& r = setup.scratch.RotatedBoard;
    return std::vector<int>{r[0] - 100, r[1] - 100, r[2] - 100, r[32] - 100};
  };
  EXPECT_EQ(top(1), (std::vector<int>{0, 1, 2, 32}));
  EXPECT_EQ(top(2), (std::vector<int>{12, 19, 26, 20}));
  EXPECT_EQ(top(3), (std::vector<int>{32, 31, 30, 0}));
  EXPECT_EQ(top(4), (std::vector<int>{20, 13, 6, 12}));
}

// A bad arm must write nothing at all, not even part of a board. The arm 117 is in the list
// because it equals the status returned.
TEST(Rotation, BadArmReportsAndLeavesTheRotatedBoardAlone) {
  EvalBench setup(NumberedBoard());
  for (const i16 arm : {i16{0}, i16{5}, i16{-1}, i16{117}, i16{32767}, i16{-32768}}) {
    // Refilled for each arm, so that a stray write is caught in the round that made it.
    std::fill(std::begin(setup.scratch.RotatedBoard), std::end(setup.scratch.RotatedBoard), 55);
    EXPECT_EQ(RotateBoard(setup.position, setup.scratch, arm), 117) << arm;
    for (const i16 v : setup.scratch.RotatedBoard)
      EXPECT_EQ(v, 55) << arm;
  }
}

struct MatchCase {
  const char* name;
  std::vector<std::pair<int, i16>> codes;  // square, code; every other square 0
  int fox;
  std::vector<int> geese;
  // The match results are -1 for a fit and 0 for none, not 1 and 0.
  i16 asDrawn;
  // Expected with the mirror allowed. A pattern that fits as drawn still fits then, so this is -1
  // wherever asDrawn is.
  i16 withMirror;
};

class Matcher : public ::testing::TestWithParam<MatchCase> {};

// Runs each pattern without and with the mirror. The mirror swaps left and right within a row, so
// 0 changes places with 2 and 3 with 5, while the centre column stays put.
TEST_P(Matcher, FitsAsDrawnOrInMirrorImage) {
  const auto& c = GetParam();
  EvalBench setup(MakeBoard(c.fox, c.geese));
  setup.RotateUnturned();
  // Code 0 sets no condition, so after this only the squares listed in the case take part in the
  // match.
  std::fill(std::begin(setup.scratch.PatternCodes), std::end(setup.scratch.PatternCodes), 0);
  for (const auto& [square, code] : c.codes)
    setup.scratch.PatternCodes[square] = code;
  // Matching must leave both the codes and the rotated board as they were. If the mirror test
  // reflected either one in place and left it so, the next pattern tried on the same scratch would
  // be wrong.
  const EvalScratch before = setup.scratch;
  EXPECT_EQ(MatchPattern(setup.scratch, 0), c.asDrawn);
  EXPECT_EQ(MatchPattern(setup.scratch, -1), c.withMirror);
  EXPECT_EQ(MatchPattern(setup.scratch, 7), c.withMirror)
      << "any non-zero flag asks for the mirror";
  EXPECT_TRUE(std::equal(std::begin(before.PatternCodes), std::end(before.PatternCodes),
                         std::begin(setup.scratch.PatternCodes)));
  EXPECT_TRUE(std::equal(std::begin(before.RotatedBoard), std::end(before.RotatedBoard),
                         std::begin(setup.scratch.RotatedBoard)));
}

// The cases show the codes: 1 wants a goose, 3 refuses the fox, 4 refuses a goose, and the squares
// with 5 want a goose on at least one of them. FitsOnlyMirrored wants a goose on 0, which is
// empty; mirrored it wants one on 2, which is there. The rejecting cases put their code on both 0
// and 2, since with 0 alone the mirror image would move the condition to an empty square and fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Matcher,
    ::testing::Values(
        MatchCase{"AllZerosFitsAnything", {}, 16, {0, 5, 30}, -1, -1},
        MatchCase{"FoxBoxedOnSquare1",
                  {{1, 2}, {0, 1}, {2, 1}, {4, 1}, {9, 1}},
                  1,
                  {0, 2, 4, 9, 20, 30},
                  -1,
                  -1},
        MatchCase{"GroupWithOneGoose", {{30, 5}, {31, 5}, {32, 5}}, 16, {31}, -1, -1},
        MatchCase{"GroupAllEmpty", {{30, 5}, {31, 5}, {32, 5}}, 16, {0}, 0, 0},
        MatchCase{"GroupHoldingOnlyTheFox", {{30, 5}, {31, 5}, {32, 5}}, 30, {0}, 0, 0},
        MatchCase{"FitsOnlyMirrored", {{0, 1}, {3, 3}}, 16, {2}, 0, -1},
        MatchCase{"FoxIsNoGoose", {{0, 1}}, 0, {}, 0, 0},
        MatchCase{"NoGooseAcceptsTheFox", {{0, 4}}, 0, {}, -1, -1},
        MatchCase{"NoGooseRejectsAGoose", {{0, 4}, {2, 4}}, 16, {0}, 0, 0},
        MatchCase{"NotTheFoxAcceptsAGoose", {{0, 3}}, 16, {0}, -1, -1},
        MatchCase{"NotTheFoxRejectsTheFox", {{0, 3}, {2, 3}}, 0, {}, 0, 0},
        MatchCase{"UnknownCodesAreNoCondition", {{0, 7}, {1, -1}, {2, 6}}, 0, {}, -1, -1}),
    test::CaseName{});

// ---------------------------------------------------------------------------------------------
// Fox trap patterns (positions as on the rotated board, arm 1 being no turn)

struct TrapCase {
  const char* name;
  int fox;
  std::vector<int> geese;
  // The score of the row that fits, or 0 when none does.
  float score;
  int row;  // 1-based row that fits, 0 for none
};

class FoxTrap : public ::testing::TestWithParam<TrapCase> {};

// The oracle's term reads the rotated board while the engine's takes the sets of squares; both
// must name the same row as well as the same score, since several rows share one.
TEST_P(FoxTrap, ScoresTheFirstFittingRow) {
  const auto& c = GetParam();
  EvalBench setup(MakeBoard(c.fox, c.geese));
  setup.RotateUnturned();
  // Starts at -1, a value no case expects, so a term that forgot to write the row when nothing
  // fits would be caught.
  int row = -1;
  EXPECT_EQ(ScoreFoxTrap(setup.scratch, &row), c.score);
  EXPECT_EQ(row, c.row);
  const PatternFit fit = scoreFoxTrap(setup.squares);
  EXPECT_EQ(fit.score, c.score);
  EXPECT_EQ(fit.row, c.row);
}

// The order of the rows matters. The board of Row18BeatsTheLaterRow20 holds the geese of row 20 as
// well, yet scores 350 and not 300. In Row23FoxOn4Forbidden the goose on 6 completes the group, so
// the fox on 4 is what stops the row. FoxOn3BoxedMirrored is FoxOn5Boxed reflected: 2, 3, 4, 10,
// 17 become 0, 5, 4, 8, 15.
INSTANTIATE_TEST_SUITE_P(
    Rows, FoxTrap,
    ::testing::Values(
        TrapCase{"FoxOn1Boxed", 1, {0, 2, 4, 9}, 800, 1},
        TrapCase{"FoxOn1BoxedWhateverElse", 1, {0, 2, 4, 9, 20, 21, 30, 16}, 800, 1},
        TrapCase{"FoxOn1WithItsLineOpen", 1, {0, 2, 4}, 0, 0},
        TrapCase{"FoxOn5Boxed", 5, {2, 3, 4, 10, 17}, 800, 2},
        TrapCase{"FoxOn3BoxedMirrored", 3, {0, 4, 5, 8, 15}, 800, 2},
        TrapCase{"Row3", 2, {0, 4, 5, 8, 9, 10}, 750, 3},
        TrapCase{"Row3Mirrored", 1, {2, 3, 4, 8, 9, 10}, 750, 3},
        TrapCase{"Row4WhenRow3IsBlockedByTheFox", 0, {3, 4, 5, 8, 9, 10}, 725, 4},
        TrapCase{"Row20", 0, {8, 9, 10, 14, 15, 16, 17, 18}, 300, 20},
        TrapCase{"Row18BeatsTheLaterRow20", 4, {3, 5, 8, 9, 10, 14, 15, 16, 17, 18}, 350, 18},
        TrapCase{"Row23WithoutItsGroup", 1, {8, 9, 10, 15, 16, 17, 18}, 0, 0},
        TrapCase{"Row23FoxOn4Forbidden", 4, {6, 8, 9, 10, 15, 16, 17, 18}, 0, 0},
        TrapCase{"Row23MirrorWithoutItsGroup", 1, {8, 9, 10, 14, 15, 16, 17}, 0, 0},
        TrapCase{"Row23MirrorGroupOn26", 1, {8, 9, 10, 14, 15, 16, 17, 26}, 290, 23},
        TrapCase{"Row24WithoutItsGroup", 1, {8, 9, 10, 14, 15, 17, 18}, 0, 0},
        TrapCase{"Row24GroupOn23", 1, {8, 9, 10, 14, 15, 17, 18, 23}, 290, 24},
        TrapCase{"NoGeese", 1, {}, 0, 0}),
    test::CaseName{});

// Row 23 needs a goose on any one of its group squares; its mirror image uses the reflected group.
class FoxTrapGroup : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(FoxTrapGroup, OneGooseAnywhereInTheGroupCompletesRow23) {
  const auto [mirrored, groupSquare] = GetParam();
  // The two base sets are reflections of each other: 8 and 10 change places, as do 15 and 17, and
  // 18 becomes 14. Neither fits row 23 without a group goose. The fox stands on 1, in the centre
  // column, so it is the same for both.
  std::vector<int> geese = mirrored ? std::vector<int>{8, 9, 10, 14, 15, 16, 17}
                                    : std::vector<int>{8, 9, 10, 15, 16, 17, 18};
  geese.push_back(groupSquare);
  EvalBench setup(MakeBoard(1, geese));
  setup.RotateUnturned();
  int row = 0;
  EXPECT_EQ(ScoreFoxTrap(setup.scratch, &row), 290);
  EXPECT_EQ(row, 23);
  EXPECT_EQ(scoreFoxTrap(setup.squares).row, 23);
}

INSTANTIATE_TEST_SUITE_P(AsDrawn, FoxTrapGroup,
                         ::testing::Combine(::testing::Values(false),
                                            ::testing::Values(6, 7, 13, 20, 21, 22)));
// These are the squares of the group above reflected within their rows: 6 becomes 12, 7 becomes
// 11, 13 becomes 19, and 20, 21, 22 become 26, 25, 24.
INSTANTIATE_TEST_SUITE_P(Mirrored, FoxTrapGroup,
                         ::testing::Combine(::testing::Values(true),
                                            ::testing::Values(11, 12, 19, 24, 25, 26)));

// A group square outside row 23's group adds nothing.
TEST(FoxTrap, GooseOutsideTheGroupDoesNotCompleteRow23) {
  // All but 30 belong to the reflected group. They must not count here, because the other geese
  // stand as drawn, with 18 held and 14 empty: the group has to be reflected together with the
  // rest of the pattern or not at all.
  for (const int square : {11, 12, 19, 25, 26, 30}) {
    EvalBench setup(MakeBoard(1, {8, 9, 10, 15, 16, 17, 18, square}));
    setup.RotateUnturned();
    EXPECT_EQ(ScoreFoxTrap(setup.scratch), 0) << "goose on " << square;
    EXPECT_EQ(scoreFoxTrap(setup.squares).score, 0) << "goose on " << square;
  }
}

// ---------------------------------------------------------------------------------------------
// Geese formations

struct FormationCase {
  const char* name;
  int fox;
  std::vector<int> geese;
  float score;
  // The number of the first formation that fits, counted from 1, or 0 when none fits.
  int formation;
};

class Formation : public ::testing::TestWithParam<FormationCase> {};

// Works like the trap test. The engine returns the formation number in PatternFit's row field.
TEST_P(Formation, ScoresTheFirstFittingFormation) {
  const auto& c = GetParam();
  EvalBench setup(MakeBoard(c.fox, c.geese));
  setup.RotateUnturned();
  int formation = -1;
  EXPECT_EQ(ScoreGeeseFormation(setup.scratch, &formation), c.score);
  EXPECT_EQ(formation, c.formation);
  const PatternFit fit = scoreFormation(setup.squares);
  EXPECT_EQ(fit.score, c.score);
  EXPECT_EQ(fit.row, c.formation);
}

// Ten geese that fit formation 1 with the fox on 2. They leave the last row, 30 to 32, empty,
// which the evaluation tests further down use to get the bottom tip points.
std::vector<int> Formation1() {
  return {9, 10, 15, 16, 17, 18, 22, 23, 24, 28};
}
// Fits formation 4 with the fox on 0, but not with the fox on 4 or 8, although both squares are
// free of geese.
std::vector<int> Formation4() {
  return {9, 11, 16, 17, 18, 22, 23, 24, 27, 28};
}
// Nine geese that are not enough by themselves: formation 8 also wants one on 12, 19, 25 or 26.
std::vector<int> Formation8() {
  return {10, 11, 16, 17, 22, 23, 24, 27, 28};
}

// Takes the list by value, so the caller's list stays as it was. Squares are appended without a
// check for duplicates, so a caller should add new ones only.
std::vector<int> With(std::vector<int> geese, std::initializer_list<int> more) {
  geese.insert(geese.end(), more);
  return geese;
}

// FirstWithMoreGeese shows that geese on squares without a condition do no harm. The three cases
// with the fox on 0, 8 and 4 hold the same geese, so the fox's square alone decides between 232
// and 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Formation,
    ::testing::Values(
        FormationCase{"First", 2, Formation1(), 240, 1},
        FormationCase{"FirstMirrored", 2, {8, 9, 14, 15, 16, 17, 22, 23, 24, 28}, 240, 1},
        FormationCase{"FirstWithMoreGeese", 2, With(Formation1(), {0, 1, 30, 31}), 240, 1},
        FormationCase{"Fourth", 0, Formation4(), 232, 4},
        FormationCase{"FourthFoxOnExcludedSquare8", 8, Formation4(), 0, 0},
        FormationCase{"FourthFoxOnExcludedSquare4", 4, Formation4(), 0, 0},
        FormationCase{"EighthWithItsGroupEmpty", 0, Formation8(), 0, 0},
        FormationCase{"EighthGroupOn12", 0, With(Formation8(), {12}), 228, 8},
        FormationCase{"EighthGroupOn19", 0, With(Formation8(), {19}), 228, 8},
        FormationCase{"EighthGroupOn25", 0, With(Formation8(), {25}), 228, 8},
        FormationCase{"EighthGroupOn26", 0, With(Formation8(), {26}), 228, 8},
        FormationCase{"None", 16, {0, 1, 2}, 0, 0}),
    test::CaseName{});

// ---------------------------------------------------------------------------------------------
// Geese shape term

struct ShapeCase {
  const char* name;
  int fox;
  std::vector<int> geese;
  float score;
};

class Shape : public ::testing::TestWithParam<ShapeCase> {};

// Rounding goes to the even neighbour for each set: 0.5 gives 0, 1 stays 1 and 1.5 gives 2.
// Rounding once at the end would change the totals, so the order of adding and rounding is part of
// the result.
TEST_P(Shape, RoundsEachNestedSetOnItsOwn) {
  const auto& c = GetParam();
  EvalBench setup(MakeBoard(c.fox, c.geese));
  setup.RotateUnturned();
  EXPECT_EQ(ScoreGeeseShape(setup.scratch), c.score);
  EXPECT_EQ(scoreShape(setup.squares), c.score);
}

// With geese on 6 and 12 each of the five sets holds two, so each gives 1 and the sum is 5. A
// third goose on 13 raises three of the sets to 1.5, rounded to 2, for 3 * 2 + 2 * 1 = 8. A fox
// low on the board costs 10, which turns the 5 of HeldEdgesWithTheFoxLow into -5.
INSTANTIATE_TEST_SUITE_P(
    Cases, Shape,
    ::testing::Values(
        ShapeCase{"Nothing", 0, {}, 0},
        // Five halves of one goose, each rounded to the even neighbour on its own: 0, not 2.5.
        ShapeCase{"OneGooseOn6", 0, {6}, 0}, ShapeCase{"GeeseOn6And12", 0, {6, 12}, 5},
        ShapeCase{"GeeseOn6And12And13", 0, {6, 12, 13}, 8},
        ShapeCase{"AllElevenSquares", 0, {6, 12, 13, 19, 20, 21, 22, 23, 24, 25, 26}, 16},
        ShapeCase{"GeeseOnTheLastRow", 0, {30, 31, 32}, -12},
        ShapeCase{"FoxLowInTheCentre", 23, {}, -10}, ShapeCase{"FoxInTheBottomArm", 30, {}, -10},
        ShapeCase{"HeldEdgesWithTheFoxLow", 27, {6, 12}, -5}),
    test::CaseName{});

// Seven geese stand on squares with code 1, so the count is 7. With code 3 on the fox's square 10
// the result is -10, not 7 - 10 = -3: it replaces the count. Code 3 on 11, where the fox is not,
// changes nothing.
TEST(PatternSquares, FoxOnAnExcludedSquareEndsTheCountAtOnce) {
  EvalBench setup(MakeBoard(10, {0, 1, 2, 3, 4, 5, 20}));
  setup.RotateUnturned();
  // A reference into the scratch, so each edit of a code below is seen by the next count.
  auto& codes = setup.scratch.PatternCodes;
  std::fill(std::begin(codes), std::end(codes), 0);
  for (const int s : {0, 1, 2, 3, 4, 5, 20})
    codes[s] = 1;
  EXPECT_EQ(CountPatternSquares(setup.scratch), 7);
  codes[10] = 3;
  EXPECT_EQ(CountPatternSquares(setup.scratch), -10);
  codes[10] = 0;
  codes[11] = 3;
  EXPECT_EQ(CountPatternSquares(setup.scratch), 7);
}

// ---------------------------------------------------------------------------------------------
// Reach count

struct ReachCase {
  const char* name;
  int fox;
  std::vector<int> geese;
  // The fox's own square is not counted, so 32 is the most an open board can give.
  int reach;
};

class Reach : public ::testing::TestWithParam<ReachCase> {};

// The oracle gets the starting square as an argument of its own, while the engine takes it from
// the set of squares. Two generator states check that the order of the search does not change the
// count.
TEST_P(Reach, CountsSquaresReachableByStepsAndJumps) {
  const auto& c = GetParam();
  for (const std::uint32_t generator : {0xFFFFFFFFu, 99u}) {
    EvalBench setup(MakeBoard(c.fox, c.geese), generator);
    EXPECT_EQ(CountReachableSquares(setup.position, setup.geometry, setup.scratch,
                                    static_cast<i16>(c.fox)),
              c.reach);
    EXPECT_EQ(countReachableSquares(setup.squares), c.reach);
  }
}

// In OnlyByAJump the fox on 1 has geese on 0, 2 and 4. It can jump over 4 onto 9, where 8, 10 and
// 16 are geese with 7, 11 and 23 held behind them, so the count ends at 1. EverythingBeyondAJump
// leaves out the outer geese: 33 squares less the fox and three geese is 29, all reached through
// that one jump.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reach,
    ::testing::Values(ReachCase{"SurroundedFox", 0, {1, 2, 3, 4, 8, 10}, 0},
                      ReachCase{"LoneFoxInTheCentre", 16, {}, 32},
                      ReachCase{"LoneFoxOnAnArmEnd", 31, {}, 32},
                      // 9 only by the jump over 4, and nothing beyond it.
                      ReachCase{"OnlyByAJump", 1, {0, 2, 4, 8, 10, 16, 7, 11, 23}, 1},
                      ReachCase{"EverythingBeyondAJump", 1, {0, 2, 4}, 29},
                      // Every empty square lies below a wall of geese the fox cannot jump.
                      ReachCase{"WalledIntoTheLowerHalf",
                                16,
                                {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19},
                                13}),
    test::CaseName{});

// Breadth-first over the same graph: steps onto empty squares, jumps over any piece onto empty
// squares, on the unchanged board.
int ReachableByBreadthFirst(const Board& board, int start) {
  // The start is not marked as seen, and need not be: it holds the fox's code, which is not
  // negative, so it is never taken for an empty square and never counted.
  std::vector<bool> seen(kSquareCount, false);
  std::deque<int> queue{start};
  int count = 0;
  while (!queue.empty()) {
    const int s = queue.front();
    queue.pop_front();
    std::vector<int> next;
    for (const auto line : test::LinesFrom(s)) {
      // The board is not updated after a jump, so a goose jumped over stays where it is and can be
      // jumped again from another square. A negative value means an empty square.
      if (board[line.over] >= 0 && board[line.landing] < 0) next.push_back(line.landing);
    }
    for (const int n : test::NeighboursOf(s)) {
      if (board[n] < 0) next.push_back(n);
    }
    for (const int n : next) {
      // Squares are marked when they are queued and not when they are taken out, so a square found
      // from two sides is counted once.
      if (seen[n]) continue;
      seen[n] = true;
      ++count;
      queue.push_back(n);
    }
  }
  return count;
}

// Deals from a shuffled list of all squares: the first is the fox's and the next ones the geese's,
// so no two pieces share a square. The number of geese may be at most 32.
Board RandomBoard(std::mt19937& random, int geese) {
  std::vector<int> squares(kSquareCount);
  for (int s = 0; s < kSquareCount; ++s)
    squares[s] = s;
  std::shuffle(squares.begin(), squares.end(), random);
  const int fox = squares[0];
  return MakeBoard(fox, std::vector<int>(squares.begin() + 1, squares.begin() + 1 + geese));
}

// Gives the lowest numbered fox square. Without a fox it would give 33, which is no square, so it
// is for boards known to have one.
int FoxSquareOf(const Board& board) {
  return static_cast<int>(std::find(board.begin(), board.end(), kFoxCode) - board.begin());
}

// The boards have 0 to 24 geese, from wide open to crowded. The seed is fixed, so the board number
// in a failure message leads back to the same board.
TEST(Reach, AgreesWithABreadthFirstSearchOnRandomBoards) {
  std::mt19937 random(20240611);
  for (int i = 0; i < 400; ++i) {
    const Board board = RandomBoard(random, i % 25);
    const int fox = FoxSquareOf(board);
    EvalBench setup(board, static_cast<std::uint32_t>(i));
    const int expected = ReachableByBreadthFirst(board, fox);
    ASSERT_EQ(
        CountReachableSquares(setup.position, setup.geometry, setup.scratch, static_cast<i16>(fox)),
        expected)
        << "board " << i;
    ASSERT_EQ(countReachableSquares(setup.squares), expected) << "board " << i;
  }
}

// The fox's reach is kept by the geese's set: a kept count answers only for those geese and only
// while the fox stands in the region it was filled for. The same geese, the fox walled in and then
// out of the wall, then in again.
TEST(Reach, KeptCountHoldsOnlyInsideItsRegion) {
  // These six geese shut square 0 off: they fill its three neighbours 1, 3 and 4 and the landing
  // squares 2, 8 and 10 behind them.
  const std::vector<int> wall = {1, 2, 3, 4, 8, 10};
  ReachMemo memo;
  // From 0 the fox reaches nothing. From 16 it reaches 25: 33 squares less the fox, the six geese
  // and square 0, which cannot be entered either. The same memo serves all three rounds, so an
  // answer kept by the geese alone would fail in the second, and one not replaced or checked again
  // would fail in the third.
  for (const auto& [fox, reach] : std::vector<std::pair<int, int>>{{0, 0}, {16, 25}, {0, 0}}) {
    EvalBench setup(MakeBoard(fox, wall));
    ASSERT_EQ(countReachableSquares(setup.squares), reach) << "fox on " << fox;
    EXPECT_EQ(memo(setup.squares), reach) << "fox on " << fox;
  }
}

// Far more geese sets than the table keeps, asked for in a random order with the fox anywhere:
// every answer is a fresh fill's.
TEST(Reach, KeptCountsAgreeWithFreshFillsOnAWalkOfPositions) {
  // The 3000 boards have 6 to 19 geese each. With 30000 queries a board comes up about ten times
  // on average, so kept entries are both reused and displaced by others.
  std::mt19937 random(3141);
  std::vector<Board> boards;
  for (int i = 0; i < 3000; ++i)
    boards.push_back(RandomBoard(random, 6 + i % 14));
  ReachMemo memo;
  for (int n = 0; n < 30000; ++n) {
    // A copy, so that moving the fox below does not change the stored board for later queries.
    Board board = boards[random() % boards.size()];
    // The fox elsewhere among the same geese now and then.
    if (n % 3 == 0) {
      const int fox = FoxSquareOf(board);
      const int to = static_cast<int>(random() % kSquareCount);
      // The fox moves only onto an empty square. If its own square is drawn, the value there is
      // not negative and the board stays as it was.
      if (board[to] < 0) std::swap(board[fox], board[to]);
    }
    EvalBench setup(board);
    ASSERT_EQ(memo(setup.squares), countReachableSquares(setup.squares)) << "query " << n;
  }
}

// Checks the counters against a list of the fox's legal moves, where a capture carries the square
// jumped over and a step has a negative value there.
TEST(FoxCounters, AgreeWithTheLegalMovesOnRandomBoards) {
  std::mt19937 random(77);
  for (int i = 0; i < 400; ++i) {
    const Board board = RandomBoard(random, i % 25);
    EvalBench setup(board, static_cast<std::uint32_t>(i * 7919));
    int captures = 0;
    int steps = 0;
    for (const auto& move : test::FoxMoves(board))
      ++(move.over >= 0 ? captures : steps);
    ASSERT_EQ(CountFoxJumps(setup.position, setup.geometry), captures) << "board " << i;
    ASSERT_EQ(CountFoxSteps(setup.position, setup.geometry), steps) << "board " << i;
    ASSERT_EQ(countFoxJumps(setup.squares), captures) << "board " << i;
    ASSERT_EQ(countFoxSteps(setup.squares), steps) << "board " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// The evaluation driver

constexpr bool kFoxSide = true;
// Together with kFoxSide this names the enginePlaysFox argument of evaluate and explainEvaluation,
// where a bare true or false would not tell whose evaluation is asked for.
constexpr bool kGeeseSide = false;

// The geese fill 0 to 12, so 33 - 13 - 1 = 19 squares are empty. No goose is captured, which gives
// 0; the fox on 16 gets 5 for its place; 4 behind the goose on 9 is held, so no capture is open.
// The total of 5 means that a reach of 19 squares adds nothing.
TEST(FoxSideEvaluation, CentralFoxWithAllGeeseAndRoomFor19SquaresIsExactly5) {
  Engine engine;
  const Board board = MakeBoard(16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const auto detail = engine.explainEvaluation(board, kFoxSide, 3, 0);
  EXPECT_EQ(detail.reachableSquares, 19);
  EXPECT_EQ(detail.value, 5.0f);
  EXPECT_EQ(engine.evaluate(board, kFoxSide, 3, 0), 5.0f);
}

struct CaptureCase {
  // Geese still on the board; the number captured is 13 less this.
  int geese;
  // Points as the fox's side sees them. The geese's side expects the same with the sign turned.
  float points;
};

class CaptureTable : public ::testing::TestWithParam<CaptureCase> {};

// Counts outside 0..4 captured (a board with more than 13 geese included) all read as 800.
TEST_P(CaptureTable, ScoresGeeseCapturedForTheFoxAndAgainstTheGeese) {
  // Fills the squares upwards from 0 and leaves out 16, where the fox stands, so 20 geese take 0
  // to 20 without 16.
  std::vector<int> geese;
  for (int s = 0; static_cast<int>(geese.size()) < GetParam().geese; ++s) {
    if (s != 16) geese.push_back(s);
  }
  Engine engine;
  const Board board = MakeBoard(16, geese);
  EXPECT_EQ(engine.explainEvaluation(board, kFoxSide, 3, 0).captures, GetParam().points);
  EXPECT_EQ(engine.explainEvaluation(board, kGeeseSide, 3, 0).captures, -GetParam().points);
}

// For example, 11 geese mean 13 - 11 = 2 captured and 90 points, and 9 mean 4 captured and 220.
// With 8 the count is 5 and with 14 it is -1, both outside the table, so both read 800.
INSTANTIATE_TEST_SUITE_P(Counts, CaptureTable,
                         ::testing::Values(CaptureCase{13, 0}, CaptureCase{12, 40},
                                           CaptureCase{11, 90}, CaptureCase{10, 150},
                                           CaptureCase{9, 220}, CaptureCase{8, 800},
                                           CaptureCase{1, 800}, CaptureCase{0, 800},
                                           CaptureCase{14, 800}, CaptureCase{20, 800}));

// Reads the place term alone, so the boards need no geese. Among these squares the centre 16
// scores highest, its neighbours in the centre block get 3, and the squares on the arms get 0 or
// less.
TEST(FoxSideEvaluation, FoxPlacePoints) {
  const std::vector<std::pair<int, float>> cases = {{16, 5},  {8, 3},  {24, 3},  {17, 3}, {4, 0},
                                                    {14, 0},  {18, 0}, {28, 0},  {1, -5}, {7, -5},
                                                    {31, -5}, {0, -3}, {32, -3}, {6, -3}};
  Engine engine;
  for (const auto& [fox, points] : cases)
    EXPECT_EQ(engine.explainEvaluation(MakeBoard(fox, {}), kFoxSide, 3, 0).foxPlace, points)
        << "fox on " << fox;
}

// Two captures are open: over 9 onto 4 and over 15 onto 14. The fox's side counts 20 for each,
// which makes 40. The geese's side counts -40 each in mode 0, which makes -80, and -20 each in
// other modes; mode -3 shows that any non-zero mode is meant, not just 1.
TEST(Evaluation, OpenCapturesWeighByTheSide) {
  Engine engine;
  const Board board = MakeBoard(16, {9, 15, 30, 31, 32});
  EXPECT_EQ(engine.explainEvaluation(board, kFoxSide, 3, 0).openCaptures, 40);
  EXPECT_EQ(engine.explainEvaluation(board, kGeeseSide, 3, 0).openCaptures, -80);
  EXPECT_EQ(engine.explainEvaluation(board, kGeeseSide, 3, 1).openCaptures, -40);
  EXPECT_EQ(engine.explainEvaluation(board, kGeeseSide, 3, -3).openCaptures, -40);
}

// The fox boxed on square 1, drawn in each arm through the arm's rotation.
Board BoxedFoxInArm(int arm) {
  // Starts from an empty board and places the pieces by hand. In arm 2, for instance, the fox of
  // square 1 lands on 19 and the geese of 0, 2, 4 and 9 on 12, 26, 18 and 17, so turning that arm
  // to the top gives the drawn trap again.
  Board board = MakeBoard(-1, {});
  board[RotationSource(arm, 1)] = kFoxCode;
  int code = 0;
  for (const int s : {0, 2, 4, 9})
    board[RotationSource(arm, s)] = test::GooseCode(code++);
  for (const int s : {30, 31, 32})  // a few more geese, far from the trap
    board[RotationSource(arm, s)] = test::GooseCode(code++);
  return board;
}

class TrapDecides : public ::testing::TestWithParam<std::tuple<int, i16, i16>> {};

// The board has seven geese, so six count as captured, which would otherwise cost the geese 800. A
// value of exactly 800 shows that nothing is added to a fitting trap, whatever the arm, depth or
// mode.
TEST_P(TrapDecides, FittingTrapIsTheWholeGeeseEvaluation) {
  const auto [arm, depth, mode] = GetParam();
  Engine engine;
  const auto detail = engine.explainEvaluation(BoxedFoxInArm(arm), kGeeseSide, depth, mode);
  EXPECT_EQ(detail.value, 800.0f);
  EXPECT_TRUE(detail.decidedByTrap);
  EXPECT_EQ(detail.foxTrapRow, 1);
}

INSTANTIATE_TEST_SUITE_P(ArmsDepthsModes, TrapDecides,
                         ::testing::Combine(::testing::Values(1, 2, 3, 4),
                                            ::testing::Values(i16{0}, i16{3}, i16{7}),
                                            ::testing::Values(i16{0}, i16{1})));

// 290 is the lowest trap score and still ends the evaluation.
TEST(GeeseSideEvaluation, LowestTrapScoreStillDecides) {
  Engine engine;
  // The goose on 6 is the one from the group that completes row 23. Eight geese mean five
  // captured, so the captures term would show in the value if the trap did not end the evaluation.
  const Board board = MakeBoard(1, {6, 8, 9, 10, 15, 16, 17, 18});
  for (const i16 depth : {i16{0}, i16{3}}) {
    for (const i16 mode : {i16{0}, i16{1}}) {
      const auto detail = engine.explainEvaluation(board, kGeeseSide, depth, mode);
      EXPECT_EQ(detail.foxTrapRow, 23);
      EXPECT_TRUE(detail.decidedByTrap);
      EXPECT_EQ(detail.value, 290.0f);
      EXPECT_EQ(engine.evaluate(board, kGeeseSide, depth, mode), 290.0f);
    }
  }
}

// These nine squares are the three by three block in the middle. The flag is checked and not the
// score, since a trap that was tried without a fit would give 0 too.
TEST(GeeseSideEvaluation, FoxInTheCentreBlockIsNeverTestedForATrap) {
  Engine engine;
  for (const int fox : {8, 9, 10, 15, 16, 17, 22, 23, 24}) {
    const auto detail = engine.explainEvaluation(MakeBoard(fox, {0, 1, 2}), kGeeseSide, 3, 0);
    EXPECT_FALSE(detail.foxTrapTried) << "fox on " << fox;
  }
}

// Ten geese mean three captured, which costs 150. At depth 0 the formation adds 240 and shuts out
// the shape and the bottom tip. At the other depths no formation is tried: the shape adds 2 and
// the empty last row 170, so the same board is worth 22 and not 90.
TEST(GeeseSideEvaluation, FormationAtLevelZeroSkipsShapeAndBottomTip) {
  Engine engine;
  const Board board = MakeBoard(2, Formation1());
  const auto atZero = engine.explainEvaluation(board, kGeeseSide, 0, 0);
  EXPECT_EQ(atZero.formation, 1);
  EXPECT_FALSE(atZero.shapeTried);
  EXPECT_EQ(atZero.bottomTip, 0);
  EXPECT_EQ(atZero.value, -150.0f + 240.0f);

  // Depth -1 is in the list because the formation needs a depth of exactly 0, not one below 1.
  for (const i16 depth : {i16{1}, i16{2}, i16{3}, i16{5}, i16{7}, i16{-1}}) {
    const auto deeper = engine.explainEvaluation(board, kGeeseSide, depth, 0);
    EXPECT_FALSE(deeper.formationTried) << depth;
    EXPECT_TRUE(deeper.shapeTried) << depth;
    EXPECT_EQ(deeper.value, -150.0f + 2.0f + 170.0f) << depth;
  }
}

// With the fox on 27 the formation is not tried even at depth 0. No goose is missing and no
// capture is open, so the 170 for the empty last row is the whole value.
TEST(GeeseSideEvaluation, FoxInTheBottomArmSkipsShapeButKeepsTheBottomTip) {
  Engine engine;
  const Board board = MakeBoard(27, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const auto detail = engine.explainEvaluation(board, kGeeseSide, 0, 0);
  EXPECT_FALSE(detail.formationTried);
  EXPECT_FALSE(detail.shapeTried);
  EXPECT_EQ(detail.bottomTip, 170);
  EXPECT_EQ(detail.value, 170.0f);
}

// The last row is empty on this board, so mode 0 would give the bottom tip its 170; the 0 here
// comes from the mode.
TEST(GeeseSideEvaluation, DistanceModeNeverUsesShapeOrBottomTip) {
  Engine engine;
  const auto detail = engine.explainEvaluation(MakeBoard(2, Formation1()), kGeeseSide, 3, 1);
  EXPECT_FALSE(detail.shapeTried);
  EXPECT_EQ(detail.bottomTip, 0);
}

// With no geese there is no distance to take off, so the term stays at its base of 65. The 13
// missing geese cost 800, and the reach of all 32 other squares costs 32.5.
TEST(GeeseSideEvaluation, DistanceModeWithoutGeeseAdds65) {
  Engine engine;
  const auto detail = engine.explainEvaluation(MakeBoard(16, {}), kGeeseSide, 3, 1);
  EXPECT_EQ(detail.distances, 65);
  EXPECT_EQ(detail.reachableSquares, 32);
  EXPECT_EQ(detail.value, -800.0f - 32.5f + 65.0f);
}

// The term is 65 less the straight-line distance from the fox to each goose. The goose on 0 is one
// column and three rows away, so the root of 1 + 9; the goose on 1 is three rows away in the same
// column, so 3. The second goose also stands next to the first, which gives the neighbour term its
// 0.5.
TEST(GeeseSideEvaluation, DistanceModeMeasuresOnTheGrid) {
  Engine engine;
  // Fox on column 4 row 4, geese on column 3 row 1 and column 4 row 1.
  const auto one = engine.explainEvaluation(MakeBoard(16, {0}), kGeeseSide, 3, 1);
  EXPECT_FLOAT_EQ(one.distances, 65.0f - std::sqrt(10.0f));
  const auto pair = engine.explainEvaluation(MakeBoard(16, {0, 1}), kGeeseSide, 3, 1);
  EXPECT_FLOAT_EQ(pair.distances, 65.0f - std::sqrt(10.0f) - 3.0f);
  EXPECT_EQ(pair.gooseNeighbours, 0.5f);
}

// Each term says whether it counted and why.
struct ReasonCase {
  const char* name;
  Board board;
  i16 depth;
  i16 mode;
  // The term's fixed name in the explanation, used to find it in the list.
  const char* key;
  bool counted;
  const char* reason;
};

class TermReasons : public ::testing::TestWithParam<ReasonCase> {};

// Looks the term up by its key and not by its place in the list. The ASSERT on the search result
// has to come before the checks, since the end of the list cannot be read.
TEST_P(TermReasons, SayWhetherTheTermCountedAndWhy) {
  const ReasonCase& c = GetParam();
  const auto detail = Engine{}.explainEvaluation(c.board, kGeeseSide, c.depth, c.mode);
  const auto term =
      std::find_if(detail.terms.begin(), detail.terms.end(),
                   [&](const EvaluationTerm& t) { return t.key == std::string(c.key); });
  ASSERT_NE(term, detail.terms.end());
  EXPECT_EQ(term->counted, c.counted);
  EXPECT_EQ(term->reason, c.reason);
}

// Counted does not mean non-zero: in NoTrapRow the trap was tried and took part with 0, while in
// the centre block it was not tried and is not counted. ReachSquares reads 31 because the fox and
// the one goose take two of the 33 squares.
INSTANTIATE_TEST_SUITE_P(
    Cases, TermReasons,
    ::testing::Values(
        ReasonCase{"TrapRowFitted", BoxedFoxInArm(1), 3, 0, "fox_trap", true,
                   "row 1 of the trap table fitted"},
        ReasonCase{"TrapDecidesTheRest", BoxedFoxInArm(2), 3, 1, "distances", false,
                   "not counted: the fox trap decides"},
        ReasonCase{"TrapNotTriedInTheCentre", MakeBoard(16, {0}), 3, 0, "fox_trap", false,
                   "not tried: the fox is in the centre block"},
        ReasonCase{"NoTrapRow", MakeBoard(1, {20}), 3, 0, "fox_trap", true, "no row fitted"},
        ReasonCase{"FormationFitted", MakeBoard(2, Formation1()), 0, 0, "formation", true,
                   "formation 1 fitted"},
        ReasonCase{"FormationOnlyAtDepthZero", MakeBoard(2, Formation1()), 3, 0, "formation", false,
                   "tried only at search depth 0, with the fox off the bottom arm"},
        ReasonCase{"ShapeAfterFormation", MakeBoard(2, Formation1()), 0, 0, "shape", false,
                   "not counted after a fitting formation"},
        ReasonCase{"ShapeOffTheBottomArm", MakeBoard(27, {0}), 3, 0, "shape", false,
                   "not counted with the fox on the bottom arm"},
        ReasonCase{"BottomTipOnTheBottomArm", MakeBoard(27, {0}), 3, 0, "bottom_tip", true,
                   "170 when c7, d7 and e7 are all empty"},
        ReasonCase{"ShapeOnlyInModeZero", MakeBoard(16, {0}), 3, 1, "shape", false,
                   "counted only in geese eval mode 0"},
        ReasonCase{"OpenCapturesModeZero", MakeBoard(16, {0}), 3, 0, "open_captures", true,
                   "-40 for each capture open to the fox"},
        ReasonCase{"OpenCapturesOtherModes", MakeBoard(16, {0}), 3, 2, "open_captures", true,
                   "-20 for each capture open to the fox"},
        ReasonCase{"ReachOnlyInOtherModes", MakeBoard(16, {0}), 3, 0, "reach", false,
                   "counted only in geese eval modes other than 0"},
        ReasonCase{"ReachSquares", MakeBoard(16, {0}), 3, 1, "reach", true,
                   "31 squares within the fox's reach"},
        ReasonCase{"Neighbours", MakeBoard(16, {0}), 3, 1, "goose_neighbours", true,
                   "0.5 for each goose next to the first goose"}),
    test::CaseName{});

// Tries a board with no fox and one with two. The second is made by hand, because MakeBoard takes
// a single fox square; the fox on 0 is written in after it. Both calls must refuse both boards,
// for either side.
TEST(Evaluation, BoardWithoutExactlyOneFoxIsAClearError) {
  Engine engine;
  for (const Board& board : {MakeBoard(-1, {1, 2}), [] {
                               Board b = MakeBoard(16, {1, 2});
                               b[0] = kFoxCode;
                               return b;
                             }()}) {
    EXPECT_THROW(engine.evaluate(board, kFoxSide, 3, 0), std::invalid_argument);
    EXPECT_THROW(engine.explainEvaluation(board, kGeeseSide, 3, 0), std::invalid_argument);
  }
}

// ---------------------------------------------------------------------------------------------
// Properties over many positions

struct RandomPosition {
  Board board;
  bool enginePlaysFox;
  i16 depth;
  i16 mode;
};

// Besides the layout this varies the raw values on the board. A term may ask whether a value is
// negative, or whether it is the fox's code, but may not rely on a certain empty code or on geese
// having different codes.
RandomPosition MakeRandomPosition(std::mt19937& random) {
  std::uniform_int_distribution<int> geeseCount(0, 16);
  std::uniform_int_distribution<int> code(0, 32767);
  const std::array<i16, 4> empties = {-1, -5, -100, -32768};
  const std::array<i16, 6> depths = {0, 1, 3, 5, 7, -1};
  const std::array<i16, 3> modes = {0, 1, -2};
  // The values in the braces are worked out from left to right, so the draws from the generator
  // come in a fixed order. The count of geese goes up to 16 and so past the 13 of a full set.
  RandomPosition p{RandomBoard(random, geeseCount(random)), random() % 2 == 0,
                   depths[random() % depths.size()], modes[random() % modes.size()]};
  // One empty code is drawn for the whole board, so a board does not mix them.
  const i16 empty = empties[random() % empties.size()];
  for (auto& v : p.board) {
    if (v < 0) {
      v = empty;
    } else if (v != kFoxCode) {
      int c = code(random);
      // A goose must not be given the fox's code by chance: the board would then have two foxes
      // and the evaluation would throw.
      v = static_cast<i16>(c == kFoxCode ? 14 : c);
    }
  }
  return p;
}

// Rebuilds the value from the parts, by the same three ways the driver can end: the fox's side has
// four terms, a deciding trap stands alone, and otherwise the geese's side adds up nine.
double SumOfTerms(const EvaluationDetail& d) {
  if (d.foxSide) return double(d.captures) + d.foxPlace + d.openCaptures + d.reach;
  if (d.decidedByTrap) return d.foxTrap;
  return double(d.foxTrap) + d.captures + d.formationScore + d.shape + d.bottomTip +
         d.openCaptures + d.reach + d.gooseNeighbours + d.distances;
}

TEST(Evaluation, TermsAddUpToTheValueOnRandomPositions) {
  std::mt19937 random(4242);
  Engine engine;
  int decidedByTrap = 0;
  for (int i = 0; i < 600; ++i) {
    const auto p = MakeRandomPosition(random);
    const auto detail = engine.explainEvaluation(p.board, p.enginePlaysFox, p.depth, p.mode);
    ASSERT_EQ(detail.foxSide, p.enginePlaysFox);
    // Compared with a small tolerance, because this sum is made in double and rounded once, so its
    // last bit may differ from the driver's.
    ASSERT_FLOAT_EQ(detail.value, static_cast<float>(SumOfTerms(detail))) << "position " << i;
    // The trap decides above 289; the lowest score in its table is 290, so any fitting row
    // decides.
    ASSERT_EQ(detail.decidedByTrap, detail.foxTrap > 289) << "position " << i;
    decidedByTrap += detail.decidedByTrap;
    const float plain = engine.evaluate(p.board, p.enginePlaysFox, p.depth, p.mode);
    // Compares the bits and not the values, so explaining a position must give exactly the number
    // that evaluating it gives, down to the sign of a zero.
    ASSERT_EQ(std::memcmp(&plain, &detail.value, sizeof plain), 0) << "position " << i;

    // The list of terms tells the same: the counted ones add up, the others are zero.
    ASSERT_EQ(detail.terms.size(), p.enginePlaysFox ? 4u : 9u) << "position " << i;
    double counted = 0;
    for (const EvaluationTerm& term : detail.terms) {
      ASSERT_FALSE(term.reason.empty()) << term.key;
      if (term.counted) {
        counted += term.value;
      } else {
        ASSERT_EQ(term.value, 0) << term.key;
      }
    }
    ASSERT_FLOAT_EQ(detail.value, static_cast<float>(counted)) << "position " << i;
  }
  // Guards the test itself: if no random position ever met a trap, the branch for a deciding trap
  // would pass without being tried.
  EXPECT_GT(decidedByTrap, 0) << "the sample should reach the trap patterns";
}

// The reference comes from the engine and the second value from the oracle's driver, so this
// compares the two bit by bit as well as checking that the shuffle has no effect.
TEST(Evaluation, IgnoresTheShuffleAndChangesNoPosition) {
  std::mt19937 random(99);
  Engine engine;
  for (int i = 0; i < 300; ++i) {
    const auto p = MakeRandomPosition(random);
    const float reference = engine.evaluate(p.board, p.enginePlaysFox, p.depth, p.mode);
    // The product is unsigned and may wrap round, which is well defined; it gives each position a
    // generator state far from the last one.
    EvalBench setup(p.board, static_cast<std::uint32_t>(i * 2654435761u));
    const oracle::Position before = setup.position;
    const float shuffled = setup.Evaluate(p.enginePlaysFox, p.depth, p.mode);
    ASSERT_EQ(std::memcmp(&reference, &shuffled, sizeof reference), 0) << "position " << i;
    ASSERT_EQ(setup.position.Board, before.Board);
    ASSERT_EQ(setup.position.FoxSquare, before.FoxSquare);
    ASSERT_EQ(setup.position.GooseCount, before.GooseCount);
  }
}

// The explanation's numbers where the standard library cannot write a double (emscripten's) must
// read as they do where it can.
std::string ToCharsText(double value) {
  // The buffer is far longer than the shortest form of any double. to_chars writes no closing
  // zero, so the string is built from the start of the buffer and the end pointer returned.
  char text[400];
  return {text, std::to_chars(text, text + sizeof text, value).ptr};
}

// The fixed cases sit where the form is likely to go wrong: both zeros, the powers of ten around
// the change between plain and exponent form, the smallest subnormal and the largest finite value.
// 9007199254740993 is one more than 2 to the 53rd, which a double cannot hold, so it is stored as
// a neighbour.
TEST(ShortestText, WritesWhatToCharsWrites) {
  const double cases[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          12.75,
                          0.5,
                          100.0,
                          1e15,
                          1e16,
                          1e17,
                          1e20,
                          1e21,
                          1e22,
                          1e-5,
                          1.5e-7,
                          0.001,
                          2.0 / 3,
                          123456789012345678.0,
                          9007199254740993.0,
                          5e-324,
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::min()};
  for (const double value : cases) {
    EXPECT_EQ(shortestText(value), ToCharsText(value)) << ToCharsText(value);
    EXPECT_EQ(shortestText(-value), ToCharsText(-value)) << ToCharsText(-value);
  }
  std::mt19937_64 random(5);
  // Random bits reach every exponent, but mostly give very large or very small numbers. The scaled
  // value adds ordinary ones: a whole number below 100000 times a power of two from -40 to 39.
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    const double scaled =
        std::ldexp(static_cast<double>(random() % 100000), int(random() % 80) - 40);
    for (const double value : {any, scaled}) {
      // Random bits can also form an infinity or a NaN. Those are passed over, so the comparison
      // covers finite numbers only.
      if (!std::isfinite(value)) continue;
      ASSERT_EQ(shortestText(value), ToCharsText(value)) << "bits " << bits;
    }
  }
}

}  // namespace
}  // namespace talvorn
