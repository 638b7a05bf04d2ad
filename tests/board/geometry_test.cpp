// The geometry tables against the rules of the cross board, and the random tables against the
// sequences a freshly loaded engine must draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "board/geometry.hpp"
#include "board/random.hpp"
#include "talvorn/engine.hpp"
#include "test_support.hpp"

namespace talvorn {
namespace {

using test::Line;

// Neither a square (0 to 32) nor the free-slot mark -5, so an entry that a build leaves unwritten
// fails the checks.
constexpr i16 kJunk = 77;
constexpr std::uint32_t kLoadState = 0xFFFFFFFFu;

// A geometry whose tables hold junk, so a build has to write every entry.
Geometry JunkGeometry(std::uint32_t state = kLoadState) {
  Geometry geometry;
  for (auto& row : geometry.adjacency)
    std::fill(std::begin(row), std::end(row), kJunk);
  std::fill(std::begin(geometry.squareOrder), std::end(geometry.squareOrder), kJunk);
  geometry.randomState = state;
  return geometry;
}

// Replays the draws on a copy of the state and drops the numbers. Comparing the result with a
// generator's state checks how many draws were made.
std::uint32_t StateAfterDraws(std::uint32_t state, int draws) {
  for (int i = 0; i < draws; ++i)
    randomFraction(state);
  return state;
}

// The lines of the written table the search tries a square's captures in.
std::vector<Line> TableLines(int s) {
  std::vector<Line> lines;
  for (const auto& slot : kNeighbourLines[s]) {
    // Reading stops at the first free slot, so a line stored behind a gap would not be listed.
    if (slot[1] < 0) break;
    lines.push_back({slot[0], slot[1]});
  }
  return lines;
}

std::vector<int> AdjacencyRow(const Geometry& geometry, int s) {
  return {std::begin(geometry.adjacency[s]), std::end(geometry.adjacency[s])};
}

// The parity of a square's number stands for its colour on the board, which works only while the
// numbering runs row by row over rows of odd length.
TEST(BoardModel, EvenSquaresAreTheCellsWithEvenRowPlusColumn) {
  for (int s = 0; s < kSquareCount; ++s) {
    const auto cell = test::kCells[s];
    EXPECT_EQ(s % 2, (cell.row + cell.column) % 2) << "square " << s;
  }
  EXPECT_EQ(test::SquareAt(4, 4), 16);
}

TEST(NeighbourTable, HoldsEveryLineOfTheCrossPackedWithFreeSlotsLast) {
  int total = 0;
  for (int s = 0; s < kSquareCount; ++s) {
    auto lines = TableLines(s);
    total += static_cast<int>(lines.size());
    // Both halves of each slot after the last line must be -5, which also exposes a line hidden
    // behind a gap.
    for (std::size_t d = lines.size(); d < kMaxLines; ++d) {
      EXPECT_EQ(kNeighbourLines[s][d][0], -5) << "square " << s << " slot " << d;
      EXPECT_EQ(kNeighbourLines[s][d][1], -5) << "square " << s << " slot " << d;
    }
    // Only the set of lines matters here; NeighbourSlotOrder pins their order.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, test::LinesFrom(s)) << "square " << s;
  }
  // Each direction counts separately. The four rows of three squares give 2 lines each and the
  // three rows of seven give 10, so 38; the columns give 38 more and the diagonals 28.
  EXPECT_EQ(total, 104);
}

struct LineCount {
  int square;
  int lines;
};

class NeighbourLineCount : public ::testing::TestWithParam<LineCount> {};

TEST_P(NeighbourLineCount, MatchesTheSquaresPlaceOnTheCross) {
  EXPECT_EQ(TableLines(GetParam().square).size(), static_cast<std::size_t>(GetParam().lines));
}

// Arm ends point only into the board; the four corners of the centre block have the most lines;
// the centre's diagonals run off the cross after one step.
INSTANTIATE_TEST_SUITE_P(Squares, NeighbourLineCount,
                         ::testing::Values(LineCount{1, 1}, LineCount{13, 1}, LineCount{19, 1},
                                           LineCount{31, 1}, LineCount{8, 7}, LineCount{10, 7},
                                           LineCount{22, 7}, LineCount{24, 7}, LineCount{16, 4},
                                           LineCount{3, 2}));

struct LineOrder {
  int square;
  // Pairs of the square jumped and the square landed on, in slot order: from 8, {7, 6} jumps over
  // 7 and lands on 6.
  std::vector<Line> lines;
};

class NeighbourSlotOrder : public ::testing::TestWithParam<LineOrder> {};

// The slot order is the order the fox's captures are tried in, so it is pinned exactly.
TEST_P(NeighbourSlotOrder, FollowsTheWrittenTable) {
  EXPECT_EQ(TableLines(GetParam().square), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Squares, NeighbourSlotOrder,
    ::testing::Values(
        LineOrder{8, {{7, 6}, {14, 20}, {15, 22}, {3, 0}, {9, 10}, {16, 24}, {4, 2}}},
        LineOrder{10, {{5, 2}, {4, 0}, {9, 8}, {16, 22}, {17, 24}, {18, 26}, {11, 12}}},
        LineOrder{22, {{21, 20}, {14, 6}, {15, 8}, {16, 10}, {23, 24}, {28, 32}, {27, 30}}},
        LineOrder{24, {{17, 10}, {18, 12}, {25, 26}, {29, 32}, {28, 30}, {23, 22}, {16, 8}}},
        LineOrder{16, {{9, 4}, {17, 18}, {23, 28}, {15, 14}}},
        LineOrder{0, {{1, 2}, {4, 10}, {3, 8}}}, LineOrder{31, {{28, 23}}}));

// The order within a row is free: the first n slots are sorted before they are compared with the n
// neighbours, and the rest must be -5.
void ExpectRowsArePermutedNeighbours(const Geometry& geometry) {
  int entries = 0;
  for (int s = 0; s < kSquareCount; ++s) {
    const auto expected = test::NeighboursOf(s);
    const auto row = AdjacencyRow(geometry, s);
    const auto n = expected.size();
    std::vector<int> listed(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected) << "square " << s;
    for (std::size_t k = n; k < 8; ++k)
      EXPECT_EQ(row[k], -5) << "square " << s << " slot " << k;
    entries += static_cast<int>(n);
  }
  // Every neighbour pair counts from both ends: 104 entries along rows and columns and 40 along
  // diagonals. Two draws for each entry make the 288 draws tested below.
  EXPECT_EQ(entries, 144);
}

TEST(AdjacencyTable, RowsArePermutationsOfTheNeighboursWithFreeSlotsLast) {
  for (const std::uint32_t state : {kLoadState, 0u, 1u, 0x80000000u, 0x12345678u, 0xDEADBEEFu}) {
    // Names the generator state in failures reported from inside the helper.
    SCOPED_TRACE(state);
    Geometry geometry = JunkGeometry(state);
    buildAdjacencyTable(geometry);
    ExpectRowsArePermutedNeighbours(geometry);
  }
}

// The builds share one engine, so each starts from the generator state the last one left, and 20
// different shuffles are checked.
TEST(AdjacencyTable, EverySuccessiveBuildStaysAPermutation) {
  Engine engine;
  for (int call = 0; call < 20; ++call) {
    const ShuffledTables tables = engine.buildTables();
    Geometry geometry;
    // The helper takes a Geometry, so the rows of the returned tables are copied back into one.
    for (int s = 0; s < kSquareCount; ++s)
      std::copy(tables.adjacency[s].begin(), tables.adjacency[s].end(), geometry.adjacency[s]);
    ExpectRowsArePermutedNeighbours(geometry);
  }
}

// These rows depend on the generator, the order of the draws and the way a row is shuffled, so a
// change to any of them shows here. Square 0 has three neighbours and five free slots; rows 4 and
// 16 are full.
TEST(AdjacencyTable, FreshEngineShufflesTheFirstRowsAlwaysTheSameWay) {
  const ShuffledTables tables = Engine{}.buildTables();
  using Row = std::array<i16, 8>;
  EXPECT_EQ(tables.adjacency[0], (Row{1, 3, 4, -5, -5, -5, -5, -5}));
  EXPECT_EQ(tables.adjacency[4], (Row{1, 3, 0, 10, 5, 2, 8, 9}));
  EXPECT_EQ(tables.adjacency[16], (Row{24, 15, 9, 10, 23, 17, 8, 22}));
}

using Order = std::array<i16, kSquareCount>;
// The second order belongs to the second build on the same engine, not to a fresh one.
constexpr Order kFirstOrder = {1, 31, 27, 3,  20, 11, 28, 10, 21, 29, 22, 4, 12, 9,  14, 15, 16,
                               2, 13, 30, 26, 7,  0,  23, 24, 8,  5,  17, 6, 25, 19, 18, 32};
constexpr Order kSecondOrder = {14, 1, 7,  12, 4,  0,  13, 28, 11, 5,  31, 19, 3, 24, 18, 10, 2,
                                30, 6, 17, 29, 21, 22, 23, 16, 15, 26, 27, 8,  9, 20, 25, 32};

TEST(SquareOrder, FreshEngineDrawsTheSameFirstTwoOrders) {
  Engine engine;
  EXPECT_EQ(engine.buildTables().squareOrder, kFirstOrder);
  EXPECT_EQ(engine.buildTables().squareOrder, kSecondOrder);
}

TEST(SquareOrder, AMoveRequestUsesUpTheSameTablesAsABuild) {
  Engine engine;
  MoveRequest request;
  request.board = test::MakeBoard(16, {0, 1, 2});
  request.level = 1;
  engine.whereShouldMove(request);
  // The request stands in for the first build. Had it drawn more or fewer numbers, this build
  // would not give the second order.
  EXPECT_EQ(engine.buildTables().squareOrder, kSecondOrder);
}

TEST(SquareOrder, IsAPermutationWhateverTheGeneratorState) {
  for (const std::uint32_t state : {kLoadState, 0u, 7u, 0x7FFFFFFFu, 0xCAFEF00Du}) {
    Geometry geometry = JunkGeometry(state);
    buildSquareOrder(geometry);
    Order order;
    std::copy(std::begin(geometry.squareOrder), std::end(geometry.squareOrder), order.begin());
    // Once sorted, a permutation reads 0 to 32. A junk 77 left behind would sort to the end, and a
    // repeated square would shift the ones after it.
    std::sort(order.begin(), order.end());
    for (int i = 0; i < kSquareCount; ++i)
      EXPECT_EQ(order[i], i) << "state " << state;
  }
}

TEST(RandomDraws, FreshEngineGeneratorIsAllOnes) {
  EXPECT_EQ(Engine{}.generatorState(), kLoadState);
}

// Two draws for each of the 144 neighbour entries make 288, and two for each of the 33 squares
// make 66. The second build goes on from the state the first left.
TEST(RandomDraws, AdjacencyBuildDraws288ThenSquareOrder66) {
  Geometry geometry = JunkGeometry();
  buildAdjacencyTable(geometry);
  EXPECT_EQ(geometry.randomState, StateAfterDraws(kLoadState, 288));
  buildSquareOrder(geometry);
  EXPECT_EQ(geometry.randomState, StateAfterDraws(kLoadState, 288 + 66));
}

// The draws are consumed whether or not a transposition exchanges anything.
TEST(RandomDraws, EachRowShuffleDrawsTwoNumbersPerNeighbour) {
  // These squares have 3, 4, 7 and 8 neighbours, so the shuffles must draw 6, 8, 14 and 16
  // numbers.
  for (const int square : {0, 9, 8, 4}) {
    const auto n = static_cast<i16>(test::NeighboursOf(square).size());
    for (const std::uint32_t state : {kLoadState, 0u, 3u, 0x55555555u}) {
      Geometry geometry = JunkGeometry(state);
      buildAdjacencyTable(geometry);
      // The full build fills the row with real neighbours but also moves the generator, so the
      // state is set back to count this one shuffle alone.
      geometry.randomState = state;
      shuffleAdjacencyRow(geometry, n, static_cast<i16>(square));
      EXPECT_EQ(geometry.randomState, StateAfterDraws(state, 2 * n)) << "square " << square;
    }
  }
}

// A request draws as much as one full build, 288 + 66, even when there is no move to choose.
// Callers that replay an engine's sequence can therefore count requests without knowing their
// results.
TEST(RandomDraws, EveryMoveRequestDraws354WhateverItsOutcome) {
  const std::vector<Board> boards = {
      test::MakeBoard(16, {0, 1, 2}),           // a move is found
      test::MakeBoard(0, {1, 2, 3, 4, 8, 10}),  // the fox has no move
      test::MakeBoard(-1, {1, 2, 3}),           // no fox at all
  };
  for (const Board& board : boards) {
    Engine engine;
    MoveRequest request;
    request.board = board;
    request.level = 1;
    engine.whereShouldMove(request);
    EXPECT_EQ(engine.generatorState(), StateAfterDraws(kLoadState, 354));
    // The second request on the same engine shows that the tables are drawn afresh each time, not
    // kept from the first.
    engine.whereShouldMove(request);
    EXPECT_EQ(engine.generatorState(), StateAfterDraws(kLoadState, 2 * 354));
  }
}

// The multiplier is odd, so it has an inverse modulo 2^32 (Newton's iteration doubles the number
// of correct low bits each round).
std::uint32_t InverseOfMultiplier() {
  const std::uint32_t a = 134775813u;
  // An odd number is its own inverse modulo 8, so the start has 3 correct bits. The rounds make
  // them 6, 12, 24 and 48, past the 32 needed; unsigned overflow does the reduction.
  std::uint32_t inverse = a;
  for (int i = 0; i < 5; ++i)
    inverse *= 2u - a * inverse;
  return inverse;
}

// Undoes one generator step, next = state * 134775813 + 1 modulo 2^32, so a test can choose the
// state a draw will reach.
std::uint32_t StateBefore(std::uint32_t next) {
  return (next - 1u) * InverseOfMultiplier();
}

// The largest fraction, 1 - 2^-31, becomes 1 in single precision: an index computed through float
// would come out as n.
TEST(randomIndex, NeverReachesNEvenForTheLargestFraction) {
  const std::uint32_t before = StateBefore(0xFFFFFFFFu);
  {
    std::uint32_t state = before;
    const double fraction = randomFraction(state);
    // Confirms the inverse first: if the draw did not land on this state, the checks below would
    // not meet the largest fraction.
    ASSERT_EQ(state, 0xFFFFFFFFu);
    EXPECT_LT(fraction, 1.0);
    EXPECT_EQ(static_cast<float>(fraction), 1.0f);
  }
  for (const int n : {3, 4, 7, 8, 33}) {
    std::uint32_t state = before;
    // In float the fraction is 1, so for 33 the product is 33, one past the last index. In double
    // it stays just below 33 and truncates to 32.
    const float singleProduct = static_cast<float>(n) * static_cast<float>(randomFraction(state));
    EXPECT_EQ(static_cast<int>(singleProduct), n) << "the case must round up in single precision";
    // The draw above moved the state on, so it is set back for randomIndex to meet the same
    // fraction.
    state = before;
    EXPECT_EQ(randomIndex(state, n), n - 1);
  }
}

TEST(randomIndex, StaysBelowNOverALongRun) {
  std::uint32_t state = kLoadState;
  for (int i = 0; i < 100000; ++i) {
    const int index = randomIndex(state, 33);
    // ASSERT ends the run at the first bad index instead of reporting up to 100000 of them.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, 33);
  }
}

}  // namespace
}  // namespace talvorn
