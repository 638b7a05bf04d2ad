#include "talvorn/requests/service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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
       "geese_eval_mode, allow_step_back, max_moves, fox_wins_below)"},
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
  EXPECT_EQ(reply.status, kStatusOk) << replyText(reply);
  return json::parse(replyText(reply));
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

// What a protocol line gets: the progress lines handed out as they came, then its answer.
struct Streamed {
  std::vector<std::string> progress;
  std::string answer;
};

Streamed answerStreamed(Service& service, const std::string& line) {
  Streamed out;
  out.answer = answerLine(service, line, nullptr,
                          [&](const std::string& progress) { out.progress.push_back(progress); });
  return out;
}

TEST(ProtocolProgress, EachPassIsALineBeforeTheAnswerAndTheLastIsTheAnswersMove) {
  const std::string moves[] = {
      R"("level": 1)",
      R"("level": 4, "position": "GGG/GGG/GGG..../......./..F..G./.GG/... f")",
      R"("level": 5, "position": ".../.../......G/G.F..G./.GGG.GG/GGG/GG. g")",
      R"("level": 6, "geese_eval_mode": 1)",
  };
  const std::string ids[] = {"7", "\"tab\\t\"", "2.50", "[1, {\"a\": null}]"};
  Service service;
  for (const std::string& fields : moves) {
    for (const std::string& id : ids) {
      const std::string plain = R"({"request": "move", "id": )" + id + ", " + fields + "}";
      const std::string asking =
          R"({"progress": true, "request": "move", "id": )" + id + ", " + fields + "}";
      SCOPED_TRACE(asking);
      const Streamed streamed = answerStreamed(service, asking);
      // Asking for progress changes nothing in the answer, to the byte.
      EXPECT_EQ(streamed.answer, answerLine(service, plain));
      const json answer = json::parse(streamed.answer);
      const std::string idWritten = id == "2.50" ? id : json::parse(id).dump();
      EXPECT_NE(streamed.answer.find("\"id\":" + idWritten + ","), std::string::npos);
      ASSERT_EQ(streamed.progress.size(), answer["passes"].get<std::size_t>());
      std::uint64_t evaluations = 0;
      for (std::size_t i = 0; i < streamed.progress.size(); ++i) {
        const json line = json::parse(streamed.progress[i]);
        EXPECT_EQ(line["id"], answer["id"]);
        // The id as the answer writes it: a fraction as it was sent.
        EXPECT_TRUE(streamed.progress[i].starts_with("{\"id\":" + idWritten + ",\"progress\":"));
        const json& pass = line["progress"];
        EXPECT_EQ(pass["passes"], i + 1);
        EXPECT_GE(pass["evaluations"].get<std::uint64_t>(), evaluations);
        evaluations = pass["evaluations"].get<std::uint64_t>();
        EXPECT_GE(pass["elapsed"].get<double>(), 0.0);
      }
      const json last = json::parse(streamed.progress.back())["progress"];
      EXPECT_EQ(last["move"], answer["move"]);
      EXPECT_EQ(last["score"], answer["score"]);
      EXPECT_EQ(last["evaluations"], answer["evaluations"]);
    }
  }
}

TEST(ProtocolProgress, OnlyTrueAsksAndTheRequestsFieldsAreStillChecked) {
  Service service;
  const std::string plain = R"({"id": 1, "request": "move", "level": 2})";
  const Streamed no = answerStreamed(service, R"({"id": 1, "request": "move", "level": 2, )"
                                              R"("progress": false})");
  EXPECT_TRUE(no.progress.empty());
  EXPECT_EQ(no.answer, answerLine(service, plain));
  struct Case {
    const char* line;
    const char* error;
  };
  const Case refused[] = {
      {R"({"request": "move", "progress": "yes"})", "progress: expected true or false"},
      {R"({"request": "move", "progress": 1})", "progress: expected true or false"},
      {R"({"request": "move", "progress": true, "levle": 3})",
       "levle: unknown field of the move request (fields: position, side, level, jumps_only, "
       "barred_goose, barred_target, held_geese, geese_eval_mode, time_limit)"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.line);
    const Streamed streamed = answerStreamed(service, c.line);
    EXPECT_TRUE(streamed.progress.empty());
    EXPECT_EQ(json::parse(streamed.answer),
              json({{"id", nullptr}, {"status", kStatusBadRequest}, {"error", c.error}}));
  }
  // The field is the line protocol's: a request handled as the server handles it refuses it.
  EXPECT_EQ(service.handle("move", {{"progress", true}}).status, kStatusBadRequest);
}

// A search that is not a move request's streams its passes too: the engine's turn in a game.
TEST(ProtocolProgress, AGamesEngineTurnStreamsItsPasses) {
  Service service;
  const Reply game = service.handle("game/new", {{"human", "fox"}, {"level", 4}});
  ASSERT_EQ(game.status, kStatusOk);
  const std::string id = game.body["game"];
  const Streamed streamed = answerStreamed(
      service, R"({"id": 3, "request": "game/engine", "progress": true, "game": ")" + id + "\"}");
  const json answer = json::parse(streamed.answer);
  ASSERT_EQ(answer["moves_played"], 1) << streamed.answer;
  ASSERT_FALSE(streamed.progress.empty());
  EXPECT_EQ(json::parse(streamed.progress.back())["progress"]["move"],
            answer["engine_reply"]["move"]);
}

}  // namespace
}  // namespace talvorn::requests
