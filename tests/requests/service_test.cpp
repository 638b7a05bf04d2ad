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
       "geese_eval_mode, allow_step_back, max_moves, fox_wins_below, rules)"},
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

}  // namespace
}  // namespace talvorn::requests

namespace talvorn::requests {
namespace {

std::vector<std::string> moveNotations(const nlohmann::json& answer) {
  std::vector<std::string> out;
  for (const nlohmann::json& move : answer.at("moves"))
    out.push_back(move.at("notation").get<std::string>());
  return out;
}

TEST(ServiceRules, TheRulesFieldTakesAPresetTextOrAnObject) {
  using nlohmann::json;
  // Nine geese; the fox on d2 can take d3 and then e4.
  const std::string twoCaptures = ".../.F./...G.../....G../G....../GGG/GGG f";
  struct Case {
    json rules;
    std::vector<std::string> moves;
  };
  const Case cases[] = {
      {"standard captures=to-the-end", {"d2xd4xf4"}},
      {{{"captures", "compulsory"}}, {"d2xd4", "d2xd4xf4"}},
      {{{"preset", "standard"}, {"lines", "orthogonal"}},
       {"d2xd4", "d2xd4xf4", "d2-d1", "d2-e2", "d2-c2"}},
  };
  Service service;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules.dump());
    const Reply reply = service.handle("moves", {{"position", twoCaptures}, {"rules", c.rules}});
    ASSERT_EQ(reply.status, kStatusOk) << reply.body.dump();
    EXPECT_EQ(moveNotations(reply.body), c.moves);
  }
  const Reply fifteen = service.handle("moves", {{"rules", "fifteen"}});
  EXPECT_EQ(moveNotations(fifteen.body).front(), "a4-a3");  // never a4-a5: that is backward
}

TEST(ServiceRules, ABadRuleIsNamedAndAVariantGameSaysItsRules) {
  using nlohmann::json;
  Service service;
  const struct {
    json rules;
    const char* error;
  } bad[] = {
      {"sixteen", "rules: unknown rules 'sixteen'; the presets are standard, fifteen, seventeen"},
      {{{"captures", "never"}},
       "rules: rule captures: unknown value 'never'; it takes optional, compulsory, to-the-end"},
      {{{"captures", 1}}, "rules: rule captures: expected a string"},
      {7, "rules: expected a preset's name or an object"},
  };
  for (const auto& c : bad) {
    const Reply reply = service.handle("game/new", {{"rules", c.rules}});
    EXPECT_EQ(reply.status, kStatusBadRequest);
    EXPECT_EQ(reply.body, json({{"error", c.error}}));
  }
  const Reply variant =
      service.handle("game/new", {{"rules", {{"preset", "seventeen"}}}, {"level", 1}});
  ASSERT_EQ(variant.status, kStatusOk) << variant.body.dump();
  EXPECT_EQ(variant.body.at("rules"), "seventeen");
  EXPECT_EQ(variant.body.at("geese"), 17);
  const Reply standard = service.handle("game/new", {{"level", 1}});
  EXPECT_FALSE(standard.body.contains("rules"));
}

}  // namespace
}  // namespace talvorn::requests
