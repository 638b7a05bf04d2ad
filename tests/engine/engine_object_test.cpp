// The Engine object: copies, moves, and an engine that has been moved from.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "talvorn/engine.hpp"
#include "test_support.hpp"

namespace talvorn {
namespace {

MoveRequest SmallRequest() {
  MoveRequest request;
  request.board = test::MakeBoard(16, {0, 1, 2, 20, 21, 22, 23, 24, 25, 26});
  request.level = 3;
  return request;
}

// Every call on a moved-from engine is the same clear error, never a crash.
TEST(MovedFromEngine, EveryCallIsAClearError) {
  Engine engine;
  Engine taker(std::move(engine));
  const Board board = SmallRequest().board;
  MoveResult result;
  EXPECT_THROW(engine.whereShouldMove(SmallRequest()), std::logic_error);
  EXPECT_THROW(engine.whereShouldMove(SmallRequest(), result), std::logic_error);
  EXPECT_THROW(engine.whereShouldMove(SmallRequest(), StopCondition{}), std::logic_error);
  EXPECT_THROW(engine.evaluate(board, true, 3, 0), std::logic_error);
  EXPECT_THROW(engine.explainEvaluation(board, false, 3, 0), std::logic_error);
  EXPECT_THROW(engine.buildTables(), std::logic_error);
  EXPECT_THROW(engine.setYieldHook(nullptr, nullptr), std::logic_error);
  EXPECT_THROW(engine.setLeafHook(nullptr, nullptr), std::logic_error);
  EXPECT_THROW(engine.generatorState(), std::logic_error);
  EXPECT_THROW(engine.lastInternalError(), std::logic_error);
  EXPECT_THROW(engine.internalErrorCount(), std::logic_error);
  EXPECT_THROW(Engine{engine}, std::logic_error);
  Engine other;
  EXPECT_THROW(other = engine, std::logic_error);
  // The engine that took the state goes on as the original would have.
  EXPECT_EQ(taker.whereShouldMove(SmallRequest()).score,
            Engine{}.whereShouldMove(SmallRequest()).score);
}

TEST(MovedFromEngine, WorksAgainOnceAnEngineIsAssigned) {
  Engine engine;
  Engine taker(std::move(engine));
  engine = Engine{};
  EXPECT_EQ(engine.generatorState(), Engine{}.generatorState());
  Engine copySource;
  Engine again(std::move(engine));
  engine = copySource;  // a copy into a moved-from engine
  const MoveResult a = engine.whereShouldMove(SmallRequest());
  const MoveResult b = Engine{}.whereShouldMove(SmallRequest());
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(a.evaluations, b.evaluations);
}

}  // namespace
}  // namespace talvorn
