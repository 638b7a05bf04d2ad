// Requests given a stop condition: stopped ones come back promptly and say so, with the best move
// they had; unstopped ones give exactly what they give without a condition.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "talvorn/engine.hpp"
#include "talvorn/requests/suite.hpp"
#include "test_support.hpp"

namespace talvorn {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// 22 geese with gaps between them: for the fox at level 6 this request runs for several seconds
// (tens of millions of evaluations), far longer than any bound below.
MoveRequest CrowdedRequest(std::int16_t side) {
  constexpr std::int16_t E = -1;
  MoveRequest request;
  request.board = {0,  1,  E,  3, E,  5, E,  7, 8,  9,  10, 11, 12, E, E,  15, 16,
                   17, 13, 19, E, 21, E, 23, E, 25, 26, 27, 28, 29, E, 31, E};
  request.side = side;
  request.level = 6;
  return request;
}

void ExpectSameResult(const MoveResult& a, const MoveResult& b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.bestSoFar, b.bestSoFar);
  EXPECT_EQ(a.piece, b.piece);
  EXPECT_EQ(a.target, b.target);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.evaluations, b.evaluations);
  ASSERT_EQ(a.passCount, b.passCount);
  for (int p = 0; p < a.passCount; ++p) {
    ASSERT_EQ(a.passes[p].count, b.passes[p].count) << "pass " << p;
    for (int i = 0; i < a.passes[p].count; ++i)
      EXPECT_EQ(a.passes[p].moves[i], b.passes[p].moves[i]) << "pass " << p << " row " << i;
  }
  ASSERT_EQ(a.ranked.count, b.ranked.count);
  for (int i = 0; i < a.ranked.count; ++i)
    EXPECT_EQ(a.ranked.moves[i], b.ranked.moves[i]) << "ranked " << i;
}

TEST(StopCondition, CrowdedLevelSixRequestReturnsSoonAfterItsDeadline) {
  ASSERT_EQ(test::CountGeese(CrowdedRequest(0).board), 22);
  Engine engine;
  const auto start = Clock::now();
  StopCondition stop;
  stop.deadline = start + milliseconds(50);
  const MoveResult result = engine.whereShouldMove(CrowdedRequest(0), stop);
  const auto took = Clock::now() - start;
  EXPECT_EQ(result.status, MoveStatus::Stopped);
  EXPECT_FALSE(result.found());
  // Sanitizer builds and a loaded machine run several times slower; the bound leaves them room and
  // still lies far below the seconds the request runs unstopped.
  EXPECT_LT(took, milliseconds(1500));
  EXPECT_GT(result.evaluations, 0u);
}

TEST(StopCondition, ADeadlineThatNeverComesChangesNothing) {
  Engine plain;
  Engine watched;
  StopCondition far;
  far.deadline = Clock::now() + std::chrono::hours(1);
  std::atomic<bool> never{false};
  far.cancel = &never;
  for (const requests::SuiteCase& c : requests::suiteCases()) {
    MoveRequest request;
    request.board = c.board;
    request.side = c.side;
    request.level = c.level;
    SCOPED_TRACE(testing::Message() << c.position << " side " << c.side << " level " << c.level);
    ExpectSameResult(watched.whereShouldMove(request, far), plain.whereShouldMove(request));
    ExpectSameResult(watched.whereShouldMove(request, StopCondition{}),
                     plain.whereShouldMove(request));
  }
  EXPECT_EQ(watched.generatorState(), plain.generatorState());
}

TEST(StopCondition, FlagSetBeforehandStopsAtOnceWithoutAMove) {
  Engine engine;
  std::atomic<bool> cancel{true};
  StopCondition stop;
  stop.cancel = &cancel;
  const MoveResult result = engine.whereShouldMove(CrowdedRequest(0), stop);
  EXPECT_EQ(result.status, MoveStatus::Stopped);
  EXPECT_FALSE(result.hasMove());
  EXPECT_EQ(result.evaluations, 0u);
  EXPECT_EQ(result.passCount, 0);
  // The request drew its tables like any other, so the next one starts where it would.
  Engine fresh;
  fresh.whereShouldMove(CrowdedRequest(0), StopCondition{.deadline = Clock::now()});
  EXPECT_EQ(engine.generatorState(), fresh.generatorState());
}

// The yield hook runs after every root move; setting the flag there stops the request with the
// best of the moves scored so far.
struct StopAfterMoves {
  std::atomic<bool> cancel{false};
  int moves = 0;
  int stopAt = 3;
  static void Yield(void* context) {
    auto* self = static_cast<StopAfterMoves*>(context);
    if (++self->moves == self->stopAt) self->cancel = true;
  }
};

TEST(StopCondition, YieldHookAsksToStopAndGetsTheBestMoveSoFar) {
  Engine engine;
  StopAfterMoves watcher;
  engine.setYieldHook(&StopAfterMoves::Yield, &watcher);
  StopCondition stop;
  stop.cancel = &watcher.cancel;
  const MoveResult result = engine.whereShouldMove(CrowdedRequest(2), stop);
  EXPECT_EQ(watcher.moves, 3);
  EXPECT_EQ(result.status, MoveStatus::Stopped);
  EXPECT_EQ(result.passCount, 0);
  ASSERT_EQ(result.ranked.count, 3);
  ASSERT_TRUE(result.hasMove());
  EXPECT_TRUE(result.bestSoFar);
  EXPECT_EQ(result.score, result.ranked.moves[0].score);
  EXPECT_EQ(result.target, result.ranked.moves[0].target);
  for (int i = 1; i < result.ranked.count; ++i)
    EXPECT_GE(result.ranked.moves[i - 1].score, result.ranked.moves[i].score);
}

// Stopped in its second pass, a request answers with its finished first pass.
TEST(StopCondition, StoppedInADeeperPassAnswersWithTheFinishedPass) {
  Engine engine;
  MoveRequest request = CrowdedRequest(0);
  request.level = 5;
  StopAfterMoves watcher;
  Engine counter;
  int firstPassMoves = 0;
  {
    MoveRequest shallow = request;
    shallow.level = 3;
    firstPassMoves = counter.whereShouldMove(shallow).passes[0].count;
  }
  watcher.stopAt = firstPassMoves + 1;  // the first move of the second pass
  engine.setYieldHook(&StopAfterMoves::Yield, &watcher);
  StopCondition stop;
  stop.cancel = &watcher.cancel;
  const MoveResult result = engine.whereShouldMove(request, stop);
  EXPECT_EQ(result.status, MoveStatus::Stopped);
  ASSERT_EQ(result.passCount, 1);
  EXPECT_TRUE(result.bestSoFar);
  EXPECT_EQ(result.ranked.count, result.passes[0].count);
  EXPECT_EQ(result.score, result.ranked.moves[0].score);
}

// A callback after each pass sees every pass in order, and the last one it sees is the answer; a
// request watched so gives what it gives unwatched.
TEST(PassProgress, EachFinishedPassIsToldInOrderAndChangesNothing) {
  Engine plain;
  Engine watched;
  for (const requests::SuiteCase& c : requests::suiteCases()) {
    MoveRequest request;
    request.board = c.board;
    request.side = c.side;
    request.level = c.level;
    SCOPED_TRACE(testing::Message() << c.position << " side " << c.side << " level " << c.level);
    std::vector<PassProgress> told;
    StopCondition stop;
    stop.onPass = [&](const PassProgress& pass) { told.push_back(pass); };
    const MoveResult result = watched.whereShouldMove(request, stop);
    ExpectSameResult(result, plain.whereShouldMove(request));
    ASSERT_EQ(static_cast<int>(told.size()), result.passCount);
    for (std::size_t i = 0; i < told.size(); ++i) {
      EXPECT_EQ(told[i].passes, static_cast<int>(i) + 1);
      EXPECT_EQ(told[i].depth, i == 0 ? firstPassDepth(c.level) : kDeeperPasses[i - 1].depth);
      if (i > 0) {
        EXPECT_GE(told[i].evaluations, told[i - 1].evaluations);
        EXPECT_GE(told[i].elapsed, told[i - 1].elapsed);
      }
    }
    if (told.empty()) continue;
    EXPECT_EQ(told.back().evaluations, result.evaluations);
    ASSERT_EQ(told.back().hasMove, result.found());
    if (result.found()) {
      EXPECT_EQ(told.back().best, result.ranked.moves[0]);
    }
  }
  EXPECT_EQ(watched.generatorState(), plain.generatorState());
}

// The callback may stop the request: set after the first pass, the flag ends it with that pass.
TEST(PassProgress, TheCallbackMayStopTheSearch) {
  Engine engine;
  std::atomic<bool> cancel{false};
  int told = 0;
  StopCondition stop;
  stop.cancel = &cancel;
  stop.onPass = [&](const PassProgress& pass) {
    ++told;
    EXPECT_TRUE(pass.hasMove);
    cancel = true;
  };
  MoveRequest request = CrowdedRequest(0);
  request.level = 5;
  const MoveResult result = engine.whereShouldMove(request, stop);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(result.status, MoveStatus::Stopped);
  EXPECT_EQ(result.passCount, 1);
  EXPECT_TRUE(result.bestSoFar);
}

}  // namespace
}  // namespace talvorn
