// The search seen through the move request: decided scores, root restrictions, passes, ties and
// hooks, bad input, and random games checked move by move against a plain move generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "talvorn/engine.hpp"
#include "test_support.hpp"

namespace talvorn {
namespace {

using test::MakeBoard;
using Shorts = std::initializer_list<std::int16_t>;

// Sides 0 and 1 both play the fox and any other value plays the geese, as
// SidesZeroAndOnePlayTheFoxAnyOtherTheGeese checks. These two stand for the groups in the other
// tests.
constexpr std::int16_t kFoxSide = 0;
constexpr std::int16_t kGeeseSide = 2;

// Sets the three inputs every test needs and leaves the restrictions and options as MoveRequest
// initialises them; tests change those on the returned copy.
MoveRequest Request(const Board& board, std::int16_t side, std::int16_t level) {
  MoveRequest request;
  request.board = board;
  request.side = side;
  request.level = level;
  return request;
}

// An engine shuffles its adjacency rows anew for each search, and the order of the rows decides
// between equal scores. Two requests can be compared only if both start from the same shuffle,
// which a new engine for each provides.
MoveResult OnFreshEngine(const MoveRequest& request) {
  Engine engine;
  return engine.whereShouldMove(request);
}

// The block is the middle three rows by three columns of the cross, nine squares. Square 16 lies
// at row 4, column 4 and is inside; square 18 at row 4, column 6 is not. The square must be a
// valid index into kCells.
bool CentreBlock(int square) {
  const auto cell = test::kCells[square];
  return cell.row >= 3 && cell.row <= 5 && cell.column >= 3 && cell.column <= 5;
}

// Copies only the rows the pass recorded, so that whole lists can be compared with == or sorted
// without touching the result.
std::vector<RootMove> Moves(const PassRecord& pass) {
  return {pass.view().begin(), pass.view().end()};
}

// The pointer leads into the pass and is valid only as long as that pass is. It is null when the
// move was not recorded, so callers assert on it before reading the score.
const RootMove* FindMove(const PassRecord& pass, int from, int target) {
  for (const auto& move : pass.view()) {
    if (move.from == from && move.target == target) return &move;
  }
  return nullptr;
}

// Counts as equal only if the searches did the same work: the number of evaluations and the order
// of the rows in every pass are compared along with the answer. The pass count is asserted because
// it bounds the loop over both results.
void ExpectSameResult(const MoveResult& a, const MoveResult& b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.piece, b.piece);
  EXPECT_EQ(a.target, b.target);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.evaluations, b.evaluations);
  ASSERT_EQ(a.passCount, b.passCount);
  for (int p = 0; p < a.passCount; ++p)
    EXPECT_EQ(Moves(a.passes[p]), Moves(b.passes[p])) << "pass " << p + 1;
  EXPECT_EQ(Moves(a.ranked), Moves(b.ranked));
}

// The best integer score, the first recorded among equals.
RootMove FirstBest(const PassRecord& pass) {
  // Needs a pass with at least one row. The strict comparison in the loop lets a later move
  // replace the best only with a higher score, so the first of several equals stays.
  RootMove best = pass.moves[0];
  for (const auto& move : pass.view()) {
    if (move.score > best.score) best = move;
  }
  return best;
}

// The sort has to be stable: equal scores keep the order in which they were recorded, and that
// order settles which move is played.
std::vector<RootMove> StableRanked(const PassRecord& pass) {
  auto moves = Moves(pass);
  std::stable_sort(moves.begin(), moves.end(),
                   [](const RootMove& a, const RootMove& b) { return a.score > b.score; });
  return moves;
}

// ---------------------------------------------------------------------------------------------
// No move

TEST(NoMove, FoxThatCanNeitherStepNorCapture) {
  for (const std::int16_t level : Shorts{0, 1, 3, 6}) {
    Engine engine;
    // The fox on 0 has the neighbours 1, 3 and 4, all held by geese. The squares behind them, 2, 8
    // and 10, are held as well, so there is no step and no landing square for a jump.
    const auto result =
        engine.whereShouldMove(Request(MakeBoard(0, {1, 2, 3, 4, 8, 10}), kFoxSide, level));
    EXPECT_EQ(result.status, MoveStatus::NoMove) << "level " << level;
    EXPECT_EQ(result.passes[0].count, 0);
    EXPECT_TRUE(result.rankedMoves().empty());
    EXPECT_EQ(engine.lastInternalError(), 116);
  }
}

// ---------------------------------------------------------------------------------------------
// Root captures

struct RootCaptureCase {
  // Where the fox lands, the square of the goose it jumps, and the score expected for it in every
  // pass.
  int target;
  int over;
  std::int16_t score;
};

// Eight geese: a capture leaves seven and wins at once, less one when the fox lands outside the
// centre block.
TEST(RootCapture, LeavingSevenGeeseIsDecidedAtOnce) {
  // From 4 the fox can jump 9 and land on 16, or jump 10 and land on 18. Both win at ply 1, worth
  // 1000 - 1 = 999, but 18 lies outside the centre block and gives 998. The deeper pass at level 4
  // must not change these scores.
  const Board board = MakeBoard(4, {9, 10, 27, 28, 29, 30, 31, 32});
  for (const std::int16_t level : Shorts{1, 3, 4}) {
    const auto result = OnFreshEngine(Request(board, kFoxSide, level));
    ASSERT_EQ(result.status, MoveStatus::Found);
    for (int p = 0; p < result.passCount; ++p) {
      SCOPED_TRACE(testing::Message() << "level " << level << " pass " << p + 1);
      for (const auto& c : {RootCaptureCase{16, 9, 999}, RootCaptureCase{18, 10, 998}}) {
        const RootMove* move = FindMove(result.passes[p], 4, c.target);
        ASSERT_NE(move, nullptr);
        EXPECT_EQ(move->score, c.score);
        EXPECT_EQ(move->captured, c.over);
      }
    }
    EXPECT_EQ(result.target, 16);
    EXPECT_EQ(result.score, 999);
  }
}

// Turns a recorded root move into the form the test helpers play. There -1 stands for a step that
// jumps nothing, so captured is read only when the move is a capture.
Board After(const Board& board, const RootMove& move) {
  Board next = board;
  test::Apply(next, {move.from, move.target, move.isCapture() ? move.captured : -1});
  return next;
}

// At a depth of 1 or less every root move is scored by the evaluation of the position it leads to
// (a capture through its stop options, less one outside the centre block); steps never lose the
// point.
struct ShallowCase {
  // The name becomes part of the test's name, and mode is passed on as geeseEvalMode. The level
  // comes separately, so that each case can be combined with each level.
  const char* name;
  Board board;
  std::int16_t side;
  std::int16_t mode;
};

class ShallowRoot : public ::testing::TestWithParam<std::tuple<ShallowCase, std::int16_t>> {};

TEST_P(ShallowRoot, ScoresEveryMoveByTheEvaluationWithoutLookahead) {
  const auto& [c, level] = GetParam();
  MoveRequest request = Request(c.board, c.side, level);
  request.geeseEvalMode = c.mode;
  const auto result = OnFreshEngine(request);
  ASSERT_EQ(result.passCount, 1);
  ASSERT_GT(result.passes[0].count, 0);
  Engine evaluator;
  const bool foxSide = c.side == kFoxSide;
  // The evaluation is told the depth as well, since it can change the result. For the levels used
  // here the cap of 3 has no effect and depth equals the level.
  const std::int16_t depth = std::min<std::int16_t>(level, 3);
  for (const auto& move : result.passes[0].view()) {
    const Board next = After(c.board, move);
    // If the fox could jump on, the root score would no longer come from this one position and the
    // comparison below would not apply. The case boards are chosen so that a capture ends there,
    // and this loop holds them to it.
    if (move.isCapture()) {
      for (const auto& further : test::FoxMoves(next))
        ASSERT_LT(further.over, 0) << "the case must not continue a capture sequence";
    }
    double value = evaluator.evaluate(next, foxSide, depth, c.mode);
    // The point is taken off before rounding down. The floor matters for negative values: -2.5
    // becomes -3, where cutting off the fraction would give -2.
    if (move.isCapture() && !CentreBlock(move.target)) value = static_cast<float>(value - 1.0);
    EXPECT_EQ(move.score, std::floor(value)) << "move " << move.from << "->" << move.target;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShallowRoot,
    ::testing::Combine(
        ::testing::Values(
            // Nine geese: each capture leaves eight, so the evaluation decides.
            ShallowCase{"FoxWithCaptures", MakeBoard(4, {9, 10, 26, 27, 28, 29, 30, 31, 32}),
                        kFoxSide, 0},
            ShallowCase{"FoxInTheOpen", MakeBoard(16, {0, 1, 2, 6, 12, 20, 26, 30, 31, 32}),
                        kFoxSide, 0},
            ShallowCase{"GeeseNearAFormation",
                        MakeBoard(2, {9, 10, 15, 16, 17, 18, 22, 23, 24, 29}), kGeeseSide, 0},
            ShallowCase{"GeeseByDistance", MakeBoard(1, {8, 9, 10, 14, 15, 16, 17, 20, 26}),
                        kGeeseSide, 1}),
        ::testing::Values(std::int16_t{1}, std::int16_t{0}, std::int16_t{-1},
                          std::int16_t{-32768})),
    [](const auto& named) {
      // Test names may hold only letters, digits and underscores, so a negative level cannot be
      // written with its minus sign and goes through NumberName.
      const int level = std::get<1>(named.param);
      return std::string(std::get<0>(named.param).name) + "_Level" + test::NumberName(level);
    });

// Level 0 is the only depth at which the geese evaluation looks for formations.
TEST(ShallowRoot, LevelZeroAddsTheFormationTerm) {
  // The same board as the GeeseNearAFormation case above, asked at the two levels that differ in
  // whether formations count.
  const Board board = MakeBoard(2, {9, 10, 15, 16, 17, 18, 22, 23, 24, 29});
  const auto atZero = OnFreshEngine(Request(board, kGeeseSide, 0));
  const auto atOne = OnFreshEngine(Request(board, kGeeseSide, 1));
  ASSERT_EQ(atZero.found(), atOne.found());
  // The goose on 29 stepping to 28 completes the first formation.
  const RootMove* formed = FindMove(atZero.passes[0], 29, 28);
  ASSERT_NE(formed, nullptr);
  // Kept as a sum so that the two parts stay visible: the evaluation without the formation and
  // what completing it adds, 90 together.
  EXPECT_EQ(formed->score, -150 + 240);
  const RootMove* plain = FindMove(atOne.passes[0], 29, 28);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(plain->score, formed->score);
}

// ---------------------------------------------------------------------------------------------
// Decided scores deeper in the tree

struct DecidedCase {
  // The score must be the same at each of the listed levels: once a win or loss is found,
  // searching deeper may not change it. The piece is compared only when target is given.
  const char* name;
  Board board;
  std::int16_t side;
  std::vector<std::int16_t> levels;
  std::int16_t score;
  int target;  // the target of the expected move, -1 when equal scores leave the choice open
  std::int16_t piece;
};

class Decided : public ::testing::TestWithParam<DecidedCase> {};

// Each level gets an engine of its own, so a level's answer does not depend on the levels tried
// before it.
TEST_P(Decided, ScoresTheWinOrLossByItsPly) {
  const auto& c = GetParam();
  for (const auto level : c.levels) {
    SCOPED_TRACE(testing::Message() << "level " << level);
    const auto result = OnFreshEngine(Request(c.board, c.side, level));
    ASSERT_TRUE(result.found());
    EXPECT_EQ(result.score, c.score);
    if (c.target >= 0) {
      EXPECT_EQ(result.target, c.target);
      EXPECT_EQ(result.piece, c.piece);
    }
  }
}

// A decision at ply p is worth 1000 - p, positive if the side asked wins: 998 at ply 2, 997 at ply
// 3, and -996 for a loss at ply 4. Each list of levels begins at the ply of the decision, the
// shallowest search that can reach it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decided,
    ::testing::Values(
        // Only the goose on 5 can close square 4 without opening a line for the fox on 0.
        DecidedCase{"GeeseBlockTheFoxAtPly2",
                    MakeBoard(0, {1, 2, 3, 8, 10, 5}),
                    kGeeseSide,
                    {2, 3, 4, 6},
                    998,
                    4,
                    5},
        // The fox's only step is to 1, where the goose from 3 shuts it in.
        DecidedCase{"FoxBlockedAtPly2",
                    MakeBoard(0, {2, 3, 4, 8, 9, 10}),
                    kFoxSide,
                    {2, 3, 4, 6},
                    -998,
                    1,
                    kFoxCode},
        // As above one move earlier: the geese wait with the far goose, then shut the fox in.
        DecidedCase{"FoxBlockedAtPly4",
                    MakeBoard(1, {2, 3, 4, 8, 9, 10, 30}),
                    kFoxSide,
                    {4, 5, 6},
                    -996,
                    0,
                    kFoxCode},
        // Stepping to 9 forks the geese on 8 and 10; either capture leaves seven.
        DecidedCase{"FoxCapturesAtPly3",
                    MakeBoard(16, {8, 10, 27, 28, 29, 30, 31, 32}),
                    kFoxSide,
                    {3, 4},
                    997,
                    -1,
                    kFoxCode},
        // The fork already stands: whatever the geese do, the fox captures at ply 2.
        DecidedCase{"GeeseLoseAGooseAtPly2",
                    MakeBoard(9, {8, 10, 27, 28, 29, 30, 31, 32}),
                    kGeeseSide,
                    {2, 3},
                    -998,
                    -1,
                    0}),
    test::CaseName{});

// ---------------------------------------------------------------------------------------------
// Root restrictions

TEST(JumpsOnly, WithoutACaptureNothingIsRecorded) {
  // Any value other than 0 switches the restriction on, negative ones included. None of the geese
  // stands next to the fox, so it has steps but no capture, and the answer must be NoMove although
  // the fox is not blocked.
  for (const std::int16_t flag : Shorts{1, -1, 32767}) {
    MoveRequest request = Request(MakeBoard(16, {0, 1, 2, 30}), kFoxSide, 4);
    request.jumpsOnly = flag;
    const auto result = OnFreshEngine(request);
    EXPECT_EQ(result.status, MoveStatus::NoMove);
    for (int p = 0; p < result.passCount; ++p)
      EXPECT_EQ(result.passes[p].count, 0);
  }
}

TEST(JumpsOnly, EveryPassRecordsOnlyCaptures) {
  // The fox on 16 can jump 9 to land on 4 and 15 to land on 14, the two moves expected in the
  // first pass. With nine geese a capture leaves eight, so no jump wins at once and the deeper
  // passes really search.
  const Board board = MakeBoard(16, {9, 15, 27, 28, 29, 30, 31, 32, 26});
  for (const std::int16_t level : Shorts{1, 4, 6}) {
    MoveRequest request = Request(board, kFoxSide, level);
    request.jumpsOnly = 1;
    const auto result = OnFreshEngine(request);
    ASSERT_TRUE(result.found());
    EXPECT_EQ(result.passes[0].count, 2);
    for (int p = 0; p < result.passCount; ++p) {
      for (const auto& move : result.passes[p].view())
        EXPECT_TRUE(move.isCapture()) << "level " << level << " pass " << p + 1;
    }
  }
}

// The flag restricts the fox's own root moves only. With the geese to move, the whole result must
// match that of the same request without it.
TEST(JumpsOnly, LeavesTheGeeseAlone) {
  const Board board = MakeBoard(16, {9, 15, 27, 28, 29, 30, 31, 32, 26});
  MoveRequest request = Request(board, kGeeseSide, 2);
  const auto plain = OnFreshEngine(request);
  request.jumpsOnly = 1;
  ExpectSameResult(OnFreshEngine(request), plain);
}

// Geese with codes 0, 1 and 2 on 20, 12 and 2; at level 1 every root move is scored on its own,
// so a restriction only removes moves from the list.
Board ThreeGeese() {
  // MakeBoard numbers the geese in the order of the list, so the order here fixes which code
  // stands on which square.
  return MakeBoard(16, {20, 12, 2});
}

// Sorted by piece and squares, because removing a move may shift the others in the recorded order.
// Scores take no part in the sorting but are still compared afterwards.
std::vector<RootMove> SortedRootMoves(const MoveRequest& request) {
  auto moves = Moves(OnFreshEngine(request).passes[0]);
  std::sort(moves.begin(), moves.end(), [](const RootMove& a, const RootMove& b) {
    return std::tie(a.piece, a.from, a.target) < std::tie(b.piece, b.from, b.target);
  });
  return moves;
}

// Builds the expected list by taking moves out of the unrestricted one. A target of -1 removes
// every move of the piece.
std::vector<RootMove> Without(std::vector<RootMove> moves, std::int16_t piece, int target = -1) {
  std::erase_if(moves, [&](const RootMove& m) {
    return m.piece == piece && (target < 0 || m.target == target);
  });
  return moves;
}

struct RestrictionCase {
  const char* name;
  // A barred goose may not go to barredTarget, or nowhere at all if that is -150. A held goose may
  // move only when its release value is exactly 150. A code of -1 matches no goose and so leaves
  // that restriction off.
  std::int16_t barredGoose, barredTarget, heldA, releaseA, heldB, releaseB;
  std::int16_t removedPiece;  // -1: nothing removed
  int removedTarget;          // -1: every move of the piece
};

class Restriction : public ::testing::TestWithParam<RestrictionCase> {};

TEST_P(Restriction, RemovesExactlyTheRestrictedRootMoves) {
  const auto& c = GetParam();
  const auto all = SortedRootMoves(Request(ThreeGeese(), kGeeseSide, 1));
  // Makes sure the unrestricted list is complete first; otherwise a missing move could make a
  // restriction look as if it worked.
  ASSERT_EQ(all.size(), 9u);
  MoveRequest request = Request(ThreeGeese(), kGeeseSide, 1);
  request.barredGoose = c.barredGoose;
  request.barredTarget = c.barredTarget;
  request.heldGooseA = c.heldA;
  request.releaseA = c.releaseA;
  request.heldGooseB = c.heldB;
  request.releaseB = c.releaseB;
  const auto expected = c.removedPiece < 0 ? all : Without(all, c.removedPiece, c.removedTarget);
  EXPECT_EQ(SortedRootMoves(request), expected);
}

// The release values next to 150, its negative and the largest 16-bit value all keep the goose
// held, so the test is for equality and not for a minimum. The last case gives 150 to the other
// held slot, which must not free this goose.
INSTANTIATE_TEST_SUITE_P(
    Cases, Restriction,
    ::testing::Values(
        RestrictionCase{"BarredEverywhere", 0, -150, -1, 0, -1, 0, 0, -1},
        RestrictionCase{"BarredFromOneSquare", 0, 13, -1, 0, -1, 0, 0, 13},
        RestrictionCase{"BarredFromASquareItCannotReach", 0, 27, -1, 0, -1, 0, -1, -1},
        RestrictionCase{"BarredCodeNoGooseCarries", 7, -150, -1, 0, -1, 0, -1, -1},
        RestrictionCase{"HeldAReleased", -1, -1, 1, 150, -1, 0, -1, -1},
        RestrictionCase{"HeldANotReleased", -1, -1, 1, 0, -1, 0, 1, -1},
        RestrictionCase{"HeldAAlmostReleased", -1, -1, 1, 149, -1, 0, 1, -1},
        RestrictionCase{"HeldAReleaseNegative", -1, -1, 1, -150, -1, 0, 1, -1},
        RestrictionCase{"HeldAReleaseAbove", -1, -1, 1, 151, -1, 0, 1, -1},
        RestrictionCase{"HeldAReleaseLargest", -1, -1, 1, 32767, -1, 0, 1, -1},
        RestrictionCase{"HeldBReleased", -1, -1, -1, 0, 2, 150, -1, -1},
        RestrictionCase{"HeldBNotReleased", -1, -1, -1, 0, 2, 0, 2, -1},
        RestrictionCase{"HeldBReleaseAbove", -1, -1, -1, 0, 2, 151, 2, -1},
        RestrictionCase{"HeldBReleasedByTheOtherValue", -1, -1, -1, 150, 2, 0, 2, -1}),
    test::CaseName{});

// Each of the three geese is stopped by a different restriction: 0 barred everywhere, 1 held with
// release 0, 2 held with release 149. The answer is the same as for a side that cannot move.
TEST(Restriction, EveryMovableGooseRestrictedGivesNoMove) {
  MoveRequest request = Request(ThreeGeese(), kGeeseSide, 3);
  request.barredGoose = 0;
  request.barredTarget = -150;
  request.heldGooseA = 1;
  request.heldGooseB = 2;
  request.releaseA = 0;
  request.releaseB = 149;
  EXPECT_EQ(OnFreshEngine(request).status, MoveStatus::NoMove);
}

// ---------------------------------------------------------------------------------------------
// Passes, ranking and ties

// The fox on 16 has eight steps and no capture; six geese in the bottom arm keep the deep passes
// small.
Board EightSteps() {
  return MakeBoard(16, {27, 28, 29, 30, 31, 32});
}

// A level and the number of passes it must lead to.
struct PassCase {
  std::int16_t level;
  int passes;
};

class Passes : public ::testing::TestWithParam<PassCase> {};

TEST_P(Passes, LevelSetsThePassesAndEachRescoresTheBestOfTheLast) {
  const auto result = OnFreshEngine(Request(EightSteps(), kFoxSide, GetParam().level));
  ASSERT_TRUE(result.found());
  ASSERT_EQ(result.passCount, GetParam().passes);
  // The first pass records all 8 steps, the second rescores the best 7 of them and the third the
  // best 3 of those. The pass count is asserted first because it bounds the index into this array.
  const int limits[] = {8, 7, 3};
  for (int p = 0; p < result.passCount; ++p)
    EXPECT_EQ(result.passes[p].count, limits[p]) << "pass " << p + 1;
  for (int p = 1; p < result.passCount; ++p) {
    // The rows of a pass must come in the ranked order of the pass before, ties included. Only the
    // squares are compared, since the deeper search gives the moves new scores.
    const auto carried = StableRanked(result.passes[p - 1]);
    const auto rescored = Moves(result.passes[p]);
    for (std::size_t k = 0; k < rescored.size(); ++k) {
      EXPECT_EQ(rescored[k].from, carried[k].from) << "pass " << p + 1 << " row " << k;
      EXPECT_EQ(rescored[k].target, carried[k].target) << "pass " << p + 1 << " row " << k;
    }
  }
  const auto& last = result.passes[result.passCount - 1];
  // The ranking handed out comes from the last pass alone; scores from shallower passes play no
  // part in it or in the chosen move.
  EXPECT_EQ(Moves(result.ranked), StableRanked(last));
  const RootMove best = FirstBest(last);
  EXPECT_EQ(result.piece, best.piece);
  EXPECT_EQ(result.target, best.target);
  EXPECT_EQ(result.score, best.score);
}

// Levels up to 3 run one pass, 4 and 5 two, and from 6 on three. The cases sit on both sides of
// each border and at the ends of the 16-bit range.
INSTANTIATE_TEST_SUITE_P(Levels, Passes,
                         ::testing::Values(PassCase{-32768, 1}, PassCase{-1, 1}, PassCase{0, 1},
                                           PassCase{1, 1}, PassCase{2, 1}, PassCase{3, 1},
                                           PassCase{4, 2}, PassCase{5, 2}, PassCase{6, 3},
                                           PassCase{50, 3}, PassCase{32767, 3}),
                         [](const auto& named) { return test::NumberName(named.param.level); });

TEST(Passes, SameLevelsRunTheSamePasses) {
  // Levels 4 and 5 must agree completely, and so must 6 and 50. Levels 1 and 3 share only the
  // number of passes, because there the level also sets the depth, so their results may differ.
  const std::pair<std::int16_t, std::int16_t> pairs[] = {{1, 3}, {4, 5}, {6, 50}};
  for (const auto& [a, b] : pairs) {
    const auto first = OnFreshEngine(Request(EightSteps(), kFoxSide, a));
    const auto second = OnFreshEngine(Request(EightSteps(), kFoxSide, b));
    ASSERT_EQ(first.passCount, second.passCount);
    if (a == 1) continue;  // one pass at different depths
    ExpectSameResult(first, second);
  }
}

TEST(Passes, FewerMovesThanTheCarryAreAllRescored) {
  // The fox on 4 with geese on 0, 1 and 2 has five steps and no capture.
  const auto result =
      OnFreshEngine(Request(MakeBoard(4, {0, 1, 2, 27, 28, 29, 30, 31, 32}), kFoxSide, 4));
  ASSERT_EQ(result.passCount, 2);
  // Five moves are fewer than the 7 the second pass would take, so it must rescore just those five
  // and read no rows beyond them.
  EXPECT_EQ(result.passes[0].count, 5);
  EXPECT_EQ(result.passes[1].count, 5);
}

// With no geese every step of the fox scores the same, so the first step recorded is the move:
// the first entry of square 16's shuffled row.
TEST(Ties, FirstRecordedOfEqualScoresWins) {
  Engine engine;
  for (int call = 0; call < 4; ++call) {
    // Building the tables on a copy moves the copy's shuffle on and leaves the engine's where it
    // was. The row read from it is therefore the one the engine will use in the coming call. The
    // copy has to be made before that call, and again in each round, since every call shuffles
    // anew.
    Engine lookahead = engine;
    const auto row = lookahead.buildTables().adjacency[16];
    const auto result = engine.whereShouldMove(Request(MakeBoard(16, {}), kFoxSide, 1));
    ASSERT_EQ(result.passes[0].count, 8);
    for (const auto& move : result.passes[0].view())
      EXPECT_EQ(move.score, result.score);
    EXPECT_EQ(result.target, row[0]) << "call " << call;
    // The ranking must repeat the shuffled row from end to end, not only its first entry, because
    // equal scores may not change places.
    for (int k = 0; k < 8; ++k)
      EXPECT_EQ(result.ranked.moves[k].target, row[k]) << "equal scores keep their order";
  }
}

TEST(Ties, FreshEngineTakesTheFirstStepOfItsFirstShuffle) {
  const auto result = OnFreshEngine(Request(MakeBoard(16, {}), kFoxSide, 1));
  EXPECT_EQ(result.target, 24);
  // The parts add up to 835.5, and root scores are rounded down to a whole number.
  EXPECT_EQ(result.score, 835);  // 800 for 13 geese captured, 3 for the square, 32.5 for room
}

// ---------------------------------------------------------------------------------------------
// Hooks

struct YieldCounter {
  // The engine takes a plain function and a context pointer, so the counter travels as that
  // pointer and is cast back in Count. The counter has to outlive the searches that call it.
  int calls = 0;
  static void Count(void* context) { ++static_cast<YieldCounter*>(context)->calls; }
};

TEST(YieldHook, CalledOnceForEveryRecordedRootMoveInEveryPass) {
  const std::vector<MoveRequest> requests = {
      Request(EightSteps(), kFoxSide, 1), Request(EightSteps(), kFoxSide, 4),
      Request(EightSteps(), kFoxSide, 6), Request(ThreeGeese(), kGeeseSide, 5),
      Request(MakeBoard(0, {1, 2, 3, 4, 8, 10}), kFoxSide, 6)};
  // The passes add up: 8 at level 1, 8 + 7 at level 4, 8 + 7 + 3 at level 6. The geese at level 5
  // have 9 moves and rescore 7 of them. The blocked fox records nothing, so the hook is not
  // called.
  const int expected[] = {8, 15, 18, 9 + 7, 0};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    Engine engine;
    YieldCounter counter;
    engine.setYieldHook(&YieldCounter::Count, &counter);
    const auto result = engine.whereShouldMove(requests[i]);
    int recorded = 0;
    for (int p = 0; p < result.passCount; ++p)
      recorded += result.passes[p].count;
    // The calls are compared with the recorded rows and with the fixed numbers, so rows and calls
    // cannot both be wrong by the same amount unnoticed.
    EXPECT_EQ(counter.calls, recorded) << "request " << i;
    EXPECT_EQ(counter.calls, expected[i]) << "request " << i;
  }
}

TEST(YieldHook, ResettingItStopsTheCalls) {
  Engine engine;
  YieldCounter counter;
  engine.setYieldHook(&YieldCounter::Count, &counter);
  // A null hook must be accepted and replace the earlier one, so the search below runs without
  // calling it.
  engine.setYieldHook(nullptr, nullptr);
  engine.whereShouldMove(Request(EightSteps(), kFoxSide, 1));
  EXPECT_EQ(counter.calls, 0);
}

// ---------------------------------------------------------------------------------------------
// Inputs that must not matter

TEST(Inputs, SidesZeroAndOnePlayTheFoxAnyOtherTheGeese) {
  // Both sides have moves here, so a side value read the wrong way shows in the piece that is
  // returned.
  const Board board = MakeBoard(16, {9, 15, 20, 21, 22, 27, 28, 29, 30});
  const auto fox = OnFreshEngine(Request(board, 0, 2));
  ASSERT_TRUE(fox.found());
  EXPECT_EQ(fox.piece, kFoxCode);
  ExpectSameResult(OnFreshEngine(Request(board, 1, 2)), fox);

  const auto geese = OnFreshEngine(Request(board, 2, 2));
  ASSERT_TRUE(geese.found());
  EXPECT_NE(geese.piece, kFoxCode);
  for (const std::int16_t side : Shorts{-1, 3, 100, 32767, -32768}) {
    SCOPED_TRACE(side);
    ExpectSameResult(OnFreshEngine(Request(board, side, 2)), geese);
  }
}

TEST(Inputs, AnyNegativeValueIsAnEmptySquare) {
  const std::vector<int> geese = {9, 15, 20, 21, 22, 27, 28, 29, 30, 6};
  for (const std::int16_t side : Shorts{kFoxSide, kGeeseSide}) {
    for (const std::int16_t level : Shorts{1, 3}) {
      // The reference board marks its empty squares with -5. The other values include -1, directly
      // below the lowest goose code 0, and the lowest 16-bit value; each must give the same result
      // down to the number of evaluations.
      const auto reference = OnFreshEngine(Request(MakeBoard(16, geese, -5), side, level));
      for (const std::int16_t empty : Shorts{-1, -100, -32768}) {
        SCOPED_TRACE(testing::Message()
                     << "side " << side << " level " << level << " empty " << empty);
        ExpectSameResult(OnFreshEngine(Request(MakeBoard(16, geese, empty), side, level)),
                         reference);
      }
    }
  }
}

// The geese's own codes name them in the result and nothing else: renumbering them (0 and codes
// above 13 included) renames the moved goose only.
TEST(Inputs, GooseCodesOnlyNameTheGeese) {
  const std::vector<int> squares = {9, 15, 20, 21, 22, 27, 28, 29, 30, 6};
  Board plain = MakeBoard(16, squares);
  Board renamed = plain;
  for (auto& v : renamed) {
    // Code 0 stays as it is and code 3 becomes 1003, for example. The fox is no goose and keeps
    // its code, without which the board would have no fox.
    if (test::IsGoose(v)) v = static_cast<std::int16_t>(v == 0 ? 0 : 1000 + v);
  }
  const auto a = OnFreshEngine(Request(plain, kGeeseSide, 3));
  const auto b = OnFreshEngine(Request(renamed, kGeeseSide, 3));
  ASSERT_EQ(a.passes[0].count, b.passes[0].count);
  // Both engines are new and shuffle alike, so the rows can be compared one by one. Squares and
  // scores must match, while piece must carry the new code of the goose.
  for (int k = 0; k < a.passes[0].count; ++k) {
    const auto& x = a.passes[0].moves[k];
    const auto& y = b.passes[0].moves[k];
    EXPECT_EQ(std::tie(x.from, x.target, x.score), std::tie(y.from, y.target, y.score));
    EXPECT_EQ(y.piece, renamed[x.from]);
  }
}

TEST(Inputs, CallersBoardIsLeftAsItWas) {
  for (const std::int16_t side : Shorts{kFoxSide, kGeeseSide}) {
    const MoveRequest request = Request(MakeBoard(16, {9, 15, 20, 21, 22}, -1), side, 4);
    // The search makes and undoes moves in place, so it has to work on a board of its own. Level 4
    // is used to cover a second pass as well.
    const MoveRequest copy = request;
    Engine engine;
    engine.whereShouldMove(request);
    EXPECT_EQ(request.board, copy.board);
  }
}

// ---------------------------------------------------------------------------------------------
// Threads: two engines share nothing

TEST(Threads, TwoEnginesOnTwoThreadsMatchOneAfterAnother) {
  const std::vector<MoveRequest> requests = {
      Request(EightSteps(), kFoxSide, 4), Request(ThreeGeese(), kGeeseSide, 3),
      Request(MakeBoard(16, {9, 15, 20, 21, 22, 27, 28, 29, 30}), kGeeseSide, 4),
      Request(MakeBoard(4, {9, 10, 26, 27, 28, 29, 30, 31, 32}), kFoxSide, 3)};
  // One engine answers all the requests in turn, so its state carries over from one to the next.
  // Each run has its own engine and result list; only the requests are shared, and they are only
  // read.
  const auto run = [&](std::vector<MoveResult>& results) {
    Engine engine;
    for (const auto& request : requests)
      results.push_back(engine.whereShouldMove(request));
  };
  std::vector<MoveResult> sequential;
  run(sequential);
  std::vector<MoveResult> first;
  std::vector<MoveResult> second;
  // A thread copies its arguments, so std::ref is needed to fill the vectors outside. They may be
  // read only after both joins.
  std::thread a(run, std::ref(first));
  std::thread b(run, std::ref(second));
  a.join();
  b.join();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectSameResult(first[i], sequential[i]);
    ExpectSameResult(second[i], sequential[i]);
  }
}

// ---------------------------------------------------------------------------------------------
// Bad input

TEST(BadInput, BoardWithoutAFox) {
  for (const std::int16_t side : Shorts{kFoxSide, kGeeseSide}) {
    // A fox square of -1 makes a board that has geese but no fox. The status must name that
    // whichever side is to move.
    const auto result = OnFreshEngine(Request(MakeBoard(-1, {1, 2, 3}), side, 3));
    EXPECT_EQ(result.status, MoveStatus::NoFox);
    EXPECT_FALSE(result.found());
  }
}

TEST(BadInput, BoardWithTwoFoxes) {
  // MakeBoard places one fox, so the second is written in by hand on an empty square.
  Board board = MakeBoard(16, {1, 2, 3});
  board[30] = kFoxCode;
  for (const std::int16_t side : Shorts{kFoxSide, kGeeseSide}) {
    const auto result = OnFreshEngine(Request(board, side, 3));
    EXPECT_EQ(result.status, MoveStatus::SeveralFoxes);
    EXPECT_FALSE(result.found());
  }
}

std::int16_t RandomShort(std::mt19937& random) {
  return static_cast<std::int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(random));
}

// Any 16-bit value anywhere: the engine must answer without touching memory it does not own (the
// sanitizer build checks that) and report what it found.
TEST(BadInput, ArbitraryValuesEverywhere) {
  // A fixed seed makes the run repeatable, so a failing request can be reached again.
  std::mt19937 random(8086);
  // Besides the ends of the range these include -1 and 0, the border between an empty square and a
  // goose, and -150 and 150, which the restrictions compare with. Half of all picks come from this
  // list, since a plain random value would hardly ever hit them.
  const std::int16_t extremes[] = {-32768, -150, -5, -1, 0, 1, 13, 150, 32767};
  const auto pick = [&] {
    return random() % 2 ? extremes[random() % std::size(extremes)] : RandomShort(random);
  };
  // The engine is kept for all 500 requests, so one odd request must not spoil the answers after
  // it.
  Engine engine;
  for (int i = 0; i < 500; ++i) {
    MoveRequest request;
    // Sets how full the board gets, from 0 (every square empty) to 33 (every square given a picked
    // value). Picked values may themselves be negative and so empty.
    const int pieces = static_cast<int>(random() % 34);
    for (auto& v : request.board) {
      v = static_cast<int>(random() % 33) < pieces ? pick() : static_cast<std::int16_t>(-1);
    }
    // A random value is rarely the fox's code, so about half the boards are given one here; the
    // rest mostly test the refusal of a board without a fox.
    if (random() % 2) request.board[random() % 33] = kFoxCode;
    request.side = pick();
    request.jumpsOnly = pick();
    request.level = random() % 3 == 0 ? pick() : static_cast<std::int16_t>(random() % 4);
    const int movers = static_cast<int>(
        std::count_if(request.board.begin(), request.board.end(), [](auto v) { return v >= 0; }));
    if (request.level > 3 && movers > 12) request.level = 3;  // keeps the deep passes quick
    request.geeseEvalMode = pick();
    request.barredGoose = pick();
    request.barredTarget = pick();
    request.heldGooseA = pick();
    request.releaseA = pick();
    request.heldGooseB = pick();
    request.releaseB = pick();

    const MoveRequest copy = request;
    const auto result = engine.whereShouldMove(request);
    ASSERT_EQ(request.board, copy.board);
    // Counted separately from the engine, to know which status is due. With exactly one fox a
    // request may still end without a move, so only a found move is checked further.
    const auto foxes = std::count(request.board.begin(), request.board.end(), kFoxCode);
    if (foxes == 0) {
      EXPECT_EQ(result.status, MoveStatus::NoFox);
    } else if (foxes > 1) {
      EXPECT_EQ(result.status, MoveStatus::SeveralFoxes);
    } else if (result.found()) {
      // The range is asserted before the target is used as an index into the board on the next
      // lines.
      ASSERT_GE(result.target, 0);
      ASSERT_LT(result.target, kSquareCount);
      EXPECT_LT(request.board[result.target], 0) << "the target must be empty";
      EXPECT_GT(result.score, -11999);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Random games

bool IsAmong(const std::vector<test::Move>& moves, const RootMove& move) {
  return std::any_of(moves.begin(), moves.end(), [&](const test::Move& m) {
    return m.from == move.from && m.target == move.target &&
           m.over == (move.isCapture() ? move.captured : -1);
  });
}

// Every legal move of the side to move, less those the request's root restrictions exclude.
std::vector<test::Move> AllowedRootMoves(const MoveRequest& r) {
  // States the restriction rules a second time, independently of the engine, so that the two can
  // be compared. The fox is subject only to jumpsOnly and the geese only to the barred and held
  // codes; fields meant for the other side are ignored.
  const bool fox = r.side == 0 || r.side == 1;
  auto moves = fox ? test::FoxMoves(r.board) : test::GeeseMoves(r.board);
  std::erase_if(moves, [&](const test::Move& m) {
    if (fox) return r.jumpsOnly != 0 && m.over < 0;
    const auto code = r.board[m.from];
    return (code == r.barredGoose && (m.target == r.barredTarget || r.barredTarget == -150)) ||
           (code == r.heldGooseA && r.releaseA != 150) ||
           (code == r.heldGooseB && r.releaseB != 150);
  });
  return moves;
}

// Picks a code that is on the board, so that the restriction meets a real goose. Without any geese
// it gives -1, which matches none.
std::int16_t RandomGooseCode(std::mt19937& random, const Board& board) {
  std::vector<std::int16_t> codes;
  for (const auto v : board) {
    if (test::IsGoose(v)) codes.push_back(v);
  }
  return codes.empty() ? std::int16_t{-1} : codes[random() % codes.size()];
}

// Half the values are 150, the one that releases a goose; a random value alone would hardly ever
// release it.
std::int16_t RandomRelease(std::mt19937& random) {
  return random() % 2 ? std::int16_t{150} : RandomShort(random);
}

MoveRequest RandomRequest(std::mt19937& random, const Board& board, bool foxToMove) {
  // One request in eight is at level 4 and runs a second pass; the others are spread over levels 0
  // to 3, which keeps the many games quick.
  const auto level = static_cast<std::int16_t>(random() % 8 == 0 ? 4 : random() % 4);
  MoveRequest request = Request(board, foxToMove ? kFoxSide : kGeeseSide, level);
  request.geeseEvalMode = static_cast<std::int16_t>(random() % 2);
  if (random() % 4 == 0) request.jumpsOnly = 1;
  if (random() % 3 == 0) {
    request.barredGoose = RandomGooseCode(random, board);
    // Half the time the goose is barred everywhere, otherwise from any square of the board,
    // including ones it could not reach anyway.
    request.barredTarget =
        random() % 2 ? std::int16_t{-150} : static_cast<std::int16_t>(random() % kSquareCount);
  }
  if (random() % 3 == 0) {
    request.heldGooseA = RandomGooseCode(random, board);
    request.releaseA = RandomRelease(random);
  }
  if (random() % 4 == 0) {
    request.heldGooseB = RandomGooseCode(random, board);
    request.releaseB = RandomRelease(random);
  }
  return request;
}

// Pass 1 records exactly the allowed moves, every recorded move is yielded for once, and the answer
// is the first best move of the last pass.
void CheckAnswer(const MoveRequest& request, const MoveResult& result, int yields) {
  const auto allowed = AllowedRootMoves(request);
  const auto& first = result.passes[0];
  // An equal count, together with every recorded move being an allowed one, shows that the first
  // pass leaves out no allowed move, provided it records none twice.
  ASSERT_EQ(first.count, static_cast<int>(allowed.size()));
  for (const auto& move : first.view())
    ASSERT_TRUE(IsAmong(allowed, move)) << move.from << "->" << move.target;
  int recorded = 0;
  for (int p = 0; p < result.passCount; ++p)
    recorded += result.passes[p].count;
  ASSERT_EQ(yields, recorded);
  // Restrictions can remove every move of a side that is not blocked. The rows read below mean
  // nothing then, so the check ends here.
  if (allowed.empty()) {
    ASSERT_EQ(result.status, MoveStatus::NoMove);
    return;
  }
  ASSERT_EQ(result.status, MoveStatus::Found);
  const RootMove chosen = result.ranked.moves[0];
  ASSERT_EQ(chosen, FirstBest(result.passes[result.passCount - 1]));
  // The piece is the code found on the square the move starts from, as the caller numbered it.
  ASSERT_EQ(result.piece, request.board[chosen.from]);
  ASSERT_EQ(result.target, chosen.target);
  ASSERT_EQ(result.score, chosen.score);
}

// Random games from the usual start with random levels, options and restrictions. The engine is
// asked for a move at every turn; half the time its move is played, otherwise a random legal one.
TEST(RandomGames, EveryAnswerIsAnAllowedMoveAndTheBoardStaysUntouched) {
  std::mt19937 random(1234);
  int calls = 0;
  int found = 0;
  for (int game = 0; game < 60; ++game) {
    // One engine plays a whole game, so its shuffles and its error count run on from turn to turn.
    // The total is therefore compared with the noMoves counted since the start of the game.
    Engine engine;
    YieldCounter yields;
    engine.setYieldHook(&YieldCounter::Count, &yields);
    std::vector<int> geese;
    // Squares 20 to 32 hold the 13 geese, and the fox starts on one of the 20 squares left. Both
    // the mark for empty squares and the side that begins change from game to game.
    for (int s = 20; s < kSquareCount; ++s)
      geese.push_back(s);
    const std::int16_t empty = game % 2 ? -1 : -5;
    Board board = MakeBoard(static_cast<int>(random() % 20), geese, empty);
    bool foxToMove = game % 2 == 0;
    std::uint64_t noMoves = 0;
    for (int ply = 0; ply < 40; ++ply) {
      SCOPED_TRACE(testing::Message() << "game " << game << " ply " << ply);
      // These are the moves without any restriction. The game ends only when this list is empty; a
      // request that forbids them all gets NoMove and play goes on with a random legal move.
      const auto legal = foxToMove ? test::FoxMoves(board) : test::GeeseMoves(board);
      if (legal.empty()) break;
      const MoveRequest request = RandomRequest(random, board, foxToMove);
      // The hook keeps counting over the engine's life, so the count is cleared to cover this
      // request alone.
      yields.calls = 0;
      const auto result = engine.whereShouldMove(request);
      ++calls;
      ASSERT_EQ(request.board, board);
      CheckAnswer(request, result, yields.calls);
      // A failed ASSERT in CheckAnswer leaves only that function, so the test has to stop itself
      // here.
      if (HasFatalFailure()) return;
      noMoves += result.found() ? 0 : 1;
      found += result.found() ? 1 : 0;
      ASSERT_EQ(engine.internalErrorCount(), noMoves) << "a consistent search reports nothing else";

      const RootMove& chosen = result.ranked.moves[0];
      // The engine's move is read only after found() has confirmed there is one. A single jump or
      // step is played per turn, and the side changes even where a capture could go on.
      const test::Move played =
          result.found() && random() % 2
              ? test::Move{chosen.from, chosen.target, chosen.isCapture() ? chosen.captured : -1}
              : legal[random() % legal.size()];
      test::Apply(board, played);
      // Fewer than 8 geese already decides a game, but play goes on down to 6, so the engine is
      // also asked about positions that are past that point.
      if (test::CountGeese(board) < 6) break;
      foxToMove = !foxToMove;
    }
  }
  // The 60 games of at most 40 turns allow 2400 calls. These limits fail if games start to end too
  // early or if most requests come back without a move, when the checks above would cover little.
  EXPECT_GT(calls, 1000);
  EXPECT_GT(found, calls / 2);
}

}  // namespace
}  // namespace talvorn
