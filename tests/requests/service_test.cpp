#include "talvorn/requests/service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

namespace talvorn::requests {
namespace {

using nlohmann::json;

// A misspelt field must never pass for its default: each request names the one it does not take.
TEST(Service, RefusesAFieldTheRequestDoesNotTake) {
  struct Case {
    const char* name;
    json request;
    const char* error;
  };
  const Case cases[] = {
      {"move",
       {{"levle", 3}},
       "levle: unknown field of the move request (fields: position, side, level, jumps_only, "
       "barred_goose, barred_target, held_geese, geese_eval_mode, time_limit)"},
      {"eval",
       {{"level", 1}, {"jumps_only", true}},
       "jumps_only: unknown field of the eval request (fields: position, side, level, "
       "geese_eval_mode)"},
      {"board",
       {{"position", ""}},
       "position: unknown field of the board request (it takes no fields)"},
      {"game/new",
       {{"time_limit", 1}},
       "time_limit: unknown field of the game/new request (fields: human, level, position, side, "
       "geese_eval_mode, allow_step_back, max_moves, fox_wins_below, moves)"},
      {"game/state",
       {{"game", "0"}, {"move", "c5-c4"}},
       "move: unknown field of the game/state request (fields: game)"},
  };
  Service service;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = service.handle(c.name, c.request);
    EXPECT_EQ(reply.status, kStatusBadRequest);
    EXPECT_EQ(reply.body, json({{"error", c.error}}));
  }
}

TEST(Service, TakesTheFramingsFieldsWithEveryRequest) {
  Service service;
  EXPECT_EQ(service.handle("version", {{"id", 7}, {"request", "version"}}).status, kStatusOk);
  EXPECT_EQ(service.handle("board", {{"id", "x"}}).status, kStatusOk);
}

TEST(Service, RefusesATimeLimitThatIsNoDuration) {
  Service service;
  for (const json& limit : {json(0), json(-1), json("1"), json(true), json::array()}) {
    SCOPED_TRACE(limit.dump());
    const Reply reply = service.handle("move", {{"time_limit", limit}});
    EXPECT_EQ(reply.status, kStatusBadRequest);
    EXPECT_EQ(reply.body["error"],
              "time_limit: expected a number of seconds greater than 0, such as 0.5");
  }
}

json movePlayed(Service& service, const json& request, const std::atomic<bool>* cancel = nullptr) {
  const Reply reply = service.handle("move", request, cancel);
  EXPECT_EQ(reply.status, kStatusOk) << reply.body.dump();
  return reply.body;
}

// A time limit no search can meet, or a stop before the search starts, stops it where it first
// looks; a limit it meets changes nothing.
TEST(Service, AMoveSearchEndsByItsTimeLimitOrAStop) {
  Service service;
  const json request = {{"level", 6}};
  const json full = movePlayed(service, request);
  EXPECT_EQ(full["status"], "move found");
  EXPECT_EQ(movePlayed(service, {{"level", 6}, {"time_limit", 60}}), full);

  const json late = movePlayed(service, {{"level", 6}, {"time_limit", 1e-9}});
  EXPECT_EQ(late["status"], "stopped before the search finished");
  const std::atomic<bool> stop{true};
  EXPECT_EQ(movePlayed(service, request, &stop)["status"], "stopped before the search finished");
  const std::atomic<bool> goOn{false};
  EXPECT_EQ(movePlayed(service, request, &goOn), full);
}

TEST(Service, AStoppedEngineTurnPlaysNothing) {
  Service service;
  const Reply game = service.handle("game/new", {{"human", "fox"}, {"level", 6}});
  ASSERT_EQ(game.status, kStatusOk);
  const std::string id = game.body["game"];
  const std::atomic<bool> stop{true};
  const Reply stopped = service.handle("game/engine", {{"game", id}}, &stop);
  EXPECT_EQ(stopped.status, kStatusUnavailable) << stopped.body.dump();
  EXPECT_EQ(service.handle("game/state", {{"game", id}}).body["moves_played"], 0);
  const Reply late = service.handle("game/engine", {{"game", id}, {"time_limit", 1e-9}});
  EXPECT_EQ(late.status, kStatusUnavailable) << late.body.dump();
  const Reply played = service.handle("game/engine", {{"game", id}, {"time_limit", 60}});
  EXPECT_EQ(played.status, kStatusOk) << played.body.dump();
  EXPECT_EQ(played.body["moves_played"], 1);
}

// What a client sees of a game, leaving out its id and what the engine said behind its last move.
json playedPart(json state) {
  state.erase("game");
  state.erase("engine_reply");
  return state;
}

// A client whose game the server no longer holds starts it again from its moves, both sides'.
TEST(Service, RebuildsAGameFromItsMoves) {
  Service service;
  const json settings = {{"human", "geese"}, {"level", 1}};
  Reply state = service.handle("game/new", settings);
  const std::string id = state.body["game"];
  for (const char* move : {"c5-c4", "e5-e4", "a5-b4"}) {
    ASSERT_EQ(service.handle("game/move", {{"game", id}, {"move", move}}).status, kStatusOk);
    state = service.handle("game/engine", {{"game", id}});
    ASSERT_EQ(state.status, kStatusOk) << state.body.dump();
  }
  json turns = json::array();
  for (const json& turn : state.body["turns"])
    turns.push_back(turn["notation"]);
  json again = settings;
  again["moves"] = turns;
  const Reply rebuilt = service.handle("game/new", again);
  ASSERT_EQ(rebuilt.status, kStatusOk) << rebuilt.body.dump();
  EXPECT_NE(rebuilt.body["game"], id);
  EXPECT_EQ(playedPart(rebuilt.body), playedPart(state.body));
  EXPECT_EQ(rebuilt.body["moves_played"], 6);
}

// A capture sequence listed short of its last jump is a turn that stopped there.
TEST(Service, AListedCaptureSequenceEndsWhereItIsCut) {
  Service service;
  const Reply state =
      service.handle("game/new", {{"human", "fox"},
                                  {"level", 1},
                                  {"fox_wins_below", 3},
                                  {"position", ".../.../FG...../..G..../......./..G/..G f"},
                                  {"moves", {"a3xc3"}}});
  ASSERT_EQ(state.status, kStatusOk) << state.body.dump();
  EXPECT_EQ(state.body["position"], ".../.../..F..../..G..../......./..G/..G g");
  EXPECT_EQ(state.body["in_capture"], false);
  EXPECT_EQ(state.body["outcome"]["over"], false);
}

TEST(Service, RefusesAListOfMovesThatIsNoGame) {
  struct Case {
    json moves;
    const char* error;
  };
  const Case cases[] = {
      {"c5-c4", "moves: expected a list of moves such as [\"c5-c4\"]"},
      {{"c5-c4", 7}, "moves: move 2: expected a move such as \"c5-c4\" or \"d2xd4xf4\""},
      {{"c5-c4", "d2-d3", "z9-c4"}, "moves: move 3: "},
      {{"c5-c5"}, "moves: move 1 (c5-c5): illegal: "},
      {{"a3xc3xc5", "c7-c6"}, "moves: move 2 (c7-c6): the game is already over"},
  };
  Service service;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moves.dump());
    const bool small = c.moves.is_array() && c.moves.size() == 2 && c.moves[0] == "a3xc3xc5";
    json request = {{"moves", c.moves}};
    if (small) {
      request["position"] = ".../.../FG...../..G..../......./..G/..G f";
      request["fox_wins_below"] = 3;
      request["human"] = "fox";
    }
    const Reply reply = service.handle("game/new", request);
    EXPECT_EQ(reply.status, kStatusBadRequest);
    EXPECT_TRUE(reply.body["error"].get<std::string>().starts_with(c.error)) << reply.body.dump();
    EXPECT_EQ(service.gameCount(), 0U);  // a refused list ends no other game and starts none
  }
}

}  // namespace
}  // namespace talvorn::requests
