// The move answer written straight to text says, byte for byte, what the JSON tree of the same
// answer dumps; the protocol's lines around it keep their id where the tree put it.
#include "talvorn/requests/answers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "talvorn/engine.hpp"
#include "talvorn/requests/json_queries.hpp"
#include "talvorn/requests/json_text.hpp"
#include "talvorn/requests/service.hpp"

namespace talvorn::requests {
namespace {

using nlohmann::json;

constexpr const char* kStart = ".../.F./......./......./GGGGGGG/GGG/GGG g";
constexpr const char* kMiddle = ".../.../......G/G.F..G./.GGG.GG/GGG/GG. g";
constexpr const char* kChain = "GGG/GGG/GGG..../......./..F..G./.GG/... f";
// A fox in a corner with no move at all, and the geese to move around it.
constexpr const char* kFoxShutIn = "FGG/GGG/..GGG../......./......./.../... f";
constexpr const char* kGeeseAroundTheFox = "FGG/GGG/..GGG../......./......./.../... g";

void expectSameText(const MoveQuery& query, const MoveRequest& request, const MoveResult& result) {
  const AnswerText written = moveAnswerText(query, request, result);
  const std::string dumped = moveAnswer(query, request, result).dump();
  EXPECT_EQ(written.text, dumped);
  // The id's place: after every key that sorts before "id", before every one after it.
  json withId = moveAnswer(query, request, result);
  withId["id"] = 7;
  std::string spliced = written.text;
  spliced.insert(written.idAt, "\"id\":7,");
  EXPECT_EQ(spliced, withId.dump());
}

TEST(MoveAnswerText, IsWhatTheTreeDumpsForEveryKindOfRequest) {
  const json requests[] = {
      {{"position", kStart}, {"level", 1}},
      {{"position", kStart}, {"level", 4}},
      {{"position", kMiddle}, {"level", 3}, {"geese_eval_mode", 2}},
      {{"position", kMiddle},
       {"level", 2},
       {"barred_goose", "g3"},
       {"barred_target", "all"},
       {"held_geese", {"a4", 23}}},
      {{"position", kMiddle}, {"level", 1}, {"barred_goose", 12}, {"barred_target", "f3"}},
      {{"position", kMiddle}, {"level", 1}, {"barred_goose", "g3"}, {"barred_target", 19}},
      {{"position", kChain}, {"level", 2}, {"jumps_only", true}},
      {{"position", kChain}, {"level", 5}},
      {{"position", kFoxShutIn}, {"level", 2}},
      {{"position", kGeeseAroundTheFox}, {"level", 3}},
      {{"level", 6}},
  };
  for (const json& fields : requests) {
    SCOPED_TRACE(fields.dump());
    const MoveQuery query = moveQueryFromJson(fields);
    const MoveRequest request = buildMoveRequest(query);
    Engine engine;
    expectSameText(query, request, engine.whereShouldMove(request));
  }
}

// Results no search above gives: a stopped one with its best move so far, an empty one, extreme
// counts and scores.
TEST(MoveAnswerText, IsWhatTheTreeDumpsForResultsAtTheirEdges) {
  const MoveQuery query = moveQueryFromJson({{"position", kChain}});
  const MoveRequest request = buildMoveRequest(query);
  Engine engine;
  const MoveResult found = engine.whereShouldMove(request);
  ASSERT_TRUE(found.found());

  MoveResult stopped = found;
  stopped.status = MoveStatus::Stopped;
  stopped.bestSoFar = true;
  MoveResult empty;
  MoveResult extreme = found;
  extreme.evaluations = std::numeric_limits<std::uint64_t>::max();
  extreme.score = std::numeric_limits<std::int16_t>::min();
  extreme.ranked.moves[0].score = std::numeric_limits<std::int16_t>::max();
  extreme.ranked.moves[1].captured = -3;  // a capture whose square is none
  // Restrictions whose codes name no goose on the board, which switch them off.
  MoveRequest offBoard = request;
  offBoard.barredGoose = 40;
  offBoard.barredTarget = 5;
  offBoard.heldGooseA = 2;
  offBoard.heldGooseB = 31;
  expectSameText(query, offBoard, found);
  for (const MoveResult* result :
       std::vector<const MoveResult*>{&found, &stopped, &empty, &extreme}) {
    SCOPED_TRACE(describe(result->status));
    expectSameText(query, request, *result);
  }
}

TEST(JsonString, IsEscapedAsTheTreeEscapesIt) {
  std::string everyAscii;
  for (int c = 1; c < 0x80; ++c)
    everyAscii.push_back(static_cast<char>(c));
  const std::string texts[] = {"",
                               "plain",
                               everyAscii,
                               std::string("nul \0 inside", 12),
                               "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80",
                               "\"\\\"\\"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(json(text).dump());
    std::string written;
    appendJsonString(written, text);
    EXPECT_EQ(written, json(text).dump());
  }
}

// The line as the answer's tree wrote it: the id among the members in key order, or first as it was
// sent when the tree would write the number otherwise.
std::string lineFromTree(const std::string& line) {
  const RequestText read = readRequestText(line);
  const MoveQuery query = moveQueryFromJson(read.body);
  const MoveRequest request = buildMoveRequest(query);
  Engine engine;
  json out = moveAnswer(query, request, engine.whereShouldMove(request));
  const json id = read.body.contains("id") ? read.body["id"] : json(nullptr);
  out["id"] = id;
  return writeAnswer(out, id.is_number() ? read.idText : std::nullopt);
}

TEST(MoveAnswerLine, IsWhatTheTreeWroteWhateverTheId) {
  const std::string ids[] = {
      "1",
      "-5",
      "0",
      "18446744073709551615",
      "123456789012345678901234567890",
      "2.5",
      "1e3",
      "-0.0",
      "\"abc\"",
      R"("quote \" backslash \\ slash \/ tab \t newline \n bell \u0007 del \u007f")",
      R"("\u00e9t\u00e9 \ud83d\ude00 ünïcode")",
      "\"\"",
      "true",
      "false",
      "null",
      "[1, \"x\", [null]]",
      R"({"b": 1, "a": [2, {"z": "\n"}]})",
  };
  Service service;
  for (const std::string& id : ids) {
    const std::string line = R"({"request": "move", "level": 2, "position": ")" +
                             std::string(kMiddle) + R"(", "id": )" + id + "}";
    SCOPED_TRACE(line);
    EXPECT_EQ(answerLine(service, line), lineFromTree(line));
  }
  const std::string noId = R"({"request": "move", "level": 1})";
  EXPECT_EQ(answerLine(service, noId), lineFromTree(noId));
}

// The server's body is the same text, without an id.
TEST(MoveAnswerLine, TheServersBodyIsTheTreesDump) {
  Service service;
  const json request = {{"position", kStart}, {"level", 3}, {"held_geese", {"c3"}}};
  const Reply reply = service.handle("move", {{"position", kMiddle}, {"level", 3}});
  ASSERT_EQ(reply.status, kStatusOk);
  const MoveQuery query = moveQueryFromJson({{"position", kMiddle}, {"level", 3}});
  Engine engine;
  const MoveRequest engineRequest = buildMoveRequest(query);
  EXPECT_EQ(replyText(reply),
            moveAnswer(query, engineRequest, engine.whereShouldMove(engineRequest)).dump());
  // A refusal is still a tree.
  const Reply refused = service.handle("move", request);
  EXPECT_EQ(refused.status, kStatusBadRequest);
  EXPECT_EQ(replyText(refused), refused.body.dump());
}

}  // namespace
}  // namespace talvorn::requests
