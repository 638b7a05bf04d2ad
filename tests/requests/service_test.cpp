/*
 * Sends requests to a Service and checks the status and JSON body of what comes back, along two
 * routes. Most tests call handle directly with a request name and a JSON object; the progress
 * tests go through answerLine, which takes one line of text and hands out progress lines through a
 * callback before it returns the answer. The tests that create a game read its id from the reply
 * and pass it to the later requests on the same Service. Many checks compare whole bodies or exact
 * texts, so a changed message, field name or field order in a listing breaks them.
 */
#include "talvorn/requests/service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvorn::requests {
namespace {

using nlohmann::json;

// A misspelt field must never pass for its default: each request names the one it does not take.
TEST(Service, RefusesAFieldTheRequestDoesNotTake) {
  // The error is the complete text, compared by equality below. Adding a field to a request, or
  // changing the order in which its fields are listed, therefore means updating the string here
  // too.
  struct Case {
    const char* name;
    json request;
    const char* error;
  };
  // The eval case puts a field the request takes before the one it refuses: level passes and only
  // jumps_only is named. The game/state case names a game this service never started, so the
  // unknown field has to be reported ahead of the missing game.
  const Case cases[] = {
      {"move",
       {{"levle", 3}},
       "levle: unknown field of the move request (fields: position, side, level, jumps_only, "
       "barred_goose, barred_target, held_geese, geese_eval_mode, time_limit)"},
      {"eval",
       {{"level", 1}, {"jumps_only", true}},
       "jumps_only: unknown field of the eval request (fields: position, side, level, "
       "geese_eval_mode)"},
      {"board", {{"position", ""}}, "position: unknown field of the board request (fields: rules)"},
      {"game/new",
       {{"time_limit", 1}},
       "time_limit: unknown field of the game/new request (fields: human, level, position, side, "
       "geese_eval_mode, allow_step_back, max_moves, fox_wins_below, moves, rules)"},
      {"game/state",
       {{"game", "0"}, {"move", "c5-c4"}},
       "move: unknown field of the game/state request (fields: game)"},
  };
  Service service;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = service.handle(c.name, c.request);
    EXPECT_EQ(reply.status, kStatusBadRequest);
    // Comparing the whole body also proves that a refusal carries the error and no other key.
    EXPECT_EQ(reply.body, json({{"error", c.error}}));
  }
}

// The id and request fields belong to the framing around a request and appear in none of the field
// lists above, yet handle must let them through. The id may be a number or a string.
TEST(Service, TakesTheFramingsFieldsWithEveryRequest) {
  Service service;
  EXPECT_EQ(service.handle("version", {{"id", 7}, {"request", "version"}}).status, kStatusOk);
  EXPECT_EQ(service.handle("board", {{"id", "x"}}).status, kStatusOk);
}

TEST(Service, RefusesATimeLimitThatIsNoDuration) {
  Service service;
  // Zero and -1 have the right type but are not greater than 0. The string, the boolean and the
  // array have the wrong type; JSON keeps true apart from 1, so it must not count as one second.
  for (const json& limit : {json(0), json(-1), json("1"), json(true), json::array()}) {
    SCOPED_TRACE(limit.dump());
    const Reply reply = service.handle("move", {{"time_limit", limit}});
    EXPECT_EQ(reply.status, kStatusBadRequest);
    EXPECT_EQ(reply.body["error"],
              "time_limit: expected a number of seconds greater than 0, such as 0.5");
  }
}

// Plays one move request and returns its answer parsed back from the reply's text. The status is
// checked with EXPECT because a gtest ASSERT cannot be used in a function that returns a value;
// after a failure the caller still gets the parsed error body.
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
  // The whole answers are compared, so this holds only while a move answer contains no timing and
  // does not depend on what the same service was asked before.
  EXPECT_EQ(movePlayed(service, {{"level", 6}, {"time_limit", 60}}), full);

  // A billionth of a second has passed before the search can finish. The request still succeeds
  // with kStatusOk, which movePlayed checks; only the status field in the body tells that the
  // search was cut short.
  const json late = movePlayed(service, {{"level", 6}, {"time_limit", 1e-9}});
  EXPECT_EQ(late["status"], "stopped before the search finished");
  const std::atomic<bool> stop{true};
  EXPECT_EQ(movePlayed(service, request, &stop)["status"], "stopped before the search finished");
  // A flag that is handed over but stays false must leave the answer equal to one made without a
  // flag.
  const std::atomic<bool> goOn{false};
  EXPECT_EQ(movePlayed(service, request, &goOn), full);
}

// Unlike a move request, an engine turn that is stopped fails with kStatusUnavailable, because
// there is no finished move to play. The game must survive that unchanged: two stopped attempts
// are followed by one that succeeds, and moves_played is then 1, so neither attempt left a move
// behind.
TEST(Service, AStoppedEngineTurnPlaysNothing) {
  Service service;
  // The human takes the fox, so the engine has the geese, who move first, and its turn can be
  // asked for at once.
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
  // The state is taken by value, so erasing keys leaves the caller's reply whole. Erasing a key
  // that is absent does nothing, which lets the same function serve a state without an
  // engine_reply.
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
  // Each round is one human move and one engine turn, so three rounds give the 6 moves checked at
  // the end. The state kept from the last engine turn lists all turns so far.
  for (const char* move : {"c5-c4", "e5-e4", "a5-b4"}) {
    ASSERT_EQ(service.handle("game/move", {{"game", id}, {"move", move}}).status, kStatusOk);
    state = service.handle("game/engine", {{"game", id}});
    ASSERT_EQ(state.status, kStatusOk) << state.body.dump();
  }
  // The notations of both sides go into one list in the order played. The new game replays the
  // engine's turns from that list instead of searching for them again.
  json turns = json::array();
  for (const json& turn : state.body["turns"])
    turns.push_back(turn["notation"]);
  // The settings have to be repeated, since the list of moves says nothing about who plays which
  // side or at what level.
  json again = settings;
  again["moves"] = turns;
  const Reply rebuilt = service.handle("game/new", again);
  ASSERT_EQ(rebuilt.status, kStatusOk) << rebuilt.body.dump();
  // The first game is still held by this service, so the rebuilt one must get an id of its own.
  EXPECT_NE(rebuilt.body["game"], id);
  EXPECT_EQ(playedPart(rebuilt.body), playedPart(state.body));
  EXPECT_EQ(rebuilt.body["moves_played"], 6);
}

// A capture sequence listed short of its last jump is a turn that stopped there.
TEST(Service, AListedCaptureSequenceEndsWhereItIsCut) {
  Service service;
  // The fox on a3 takes the goose on b3 and lands on c3, where it could go on over c4 to c5. The
  // list stops at c3, so the turn passes to the geese and in_capture is false. Three of the four
  // geese remain, which is not fewer than fox_wins_below 3, so the game is not over.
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
  // The error is only the start of the expected text. Two cases end in a colon and a space, which
  // leaves the wording of the reason open.
  struct Case {
    json moves;
    const char* error;
  };
  // Moves are counted from 1, so the 7 in second place is reported as move 2. In the third case
  // the error names move 3, which shows that the two moves before it were accepted.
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
    // Only the last case needs the small board. The type and size are tested before moves[0] is
    // read, because the first case is a plain string and indexing it would throw.
    const bool small = c.moves.is_array() && c.moves.size() == 2 && c.moves[0] == "a3xc3xc5";
    json request = {{"moves", c.moves}};
    if (small) {
      // From a3 the fox takes b3 and then c4, which brings four geese down to two. That is fewer
      // than 3 and ends the game, so the move listed after it has no game left to be played in.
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

// What a protocol line gets: the progress lines handed out as they came, then its answer.
struct Streamed {
  std::vector<std::string> progress;
  std::string answer;
};

// The callback is passed for every line, also for one that does not ask for progress, so an empty
// progress list shows that the service chose to send nothing. It writes into out while answerLine
// is still running, hence the capture by reference.
Streamed answerStreamed(Service& service, const std::string& line) {
  Streamed out;
  out.answer = answerLine(service, line, nullptr,
                          [&](const std::string& progress) { out.progress.push_back(progress); });
  return out;
}

TEST(ProtocolProgress, EachPassIsALineBeforeTheAnswerAndTheLastIsTheAnswersMove) {
  // Fragments of a request, spliced into the text below. The levels are chosen so that both
  // single-pass and deeper searches stream their passes.
  const std::string moves[] = {
      R"("level": 1)",
      R"("level": 4, "position": "GGG/GGG/GGG..../......./..F..G./.GG/... f")",
      R"("level": 5, "position": ".../.../......G/G.F..G./.GGG.GG/GGG/GG. g")",
      R"("level": 6, "geese_eval_mode": 1)",
  };
  // Ids as raw JSON text, each hard to echo in its own way: a number, a string with an escape, a
  // fraction whose last zero is lost once it becomes a double, and a nested value with spaces.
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
      // Ids come back in compact form, so [1, {"a": null}] is expected as [1,{"a":null}]. Parsing
      // 2.50 and dumping it would give 2.5, so that one is expected exactly as sent.
      const std::string idWritten = id == "2.50" ? id : json::parse(id).dump();
      EXPECT_NE(streamed.answer.find("\"id\":" + idWritten + ","), std::string::npos);
      // Asserted rather than expected, since the loop and the call to back() below build on one
      // line per pass.
      ASSERT_EQ(streamed.progress.size(), answer["passes"].get<std::size_t>());
      std::uint64_t evaluations = 0;
      for (std::size_t i = 0; i < streamed.progress.size(); ++i) {
        const json line = json::parse(streamed.progress[i]);
        EXPECT_EQ(line["id"], answer["id"]);
        // The id as the answer writes it: a fraction as it was sent.
        EXPECT_TRUE(streamed.progress[i].starts_with("{\"id\":" + idWritten + ",\"progress\":"));
        const json& pass = line["progress"];
        EXPECT_EQ(pass["passes"], i + 1);
        // The count is a running total over the passes, not the work of one pass, so it may not
        // fall from line to line; the last one must equal the answer's total.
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
  // False is accepted and means the same as leaving the field out, down to the bytes of the
  // answer.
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
    // No id was sent, so the answer carries a null one. On this route the status is a field inside
    // the answer, next to the error.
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
  // The game's id is text and is spliced in between quotes. At level 4 the engine runs a deeper
  // pass after the first, and the last line must name the move that was then played.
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

namespace talvorn::requests {
namespace {

// Uses at() throughout, because reading a missing key of a const object with [] is undefined,
// while at() throws and fails the test.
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
  // Captures to the end allow only the full sequence; compulsory captures may stop after the first
  // jump but exclude plain steps. With orthogonal lines and optional captures the fox keeps both
  // captures and its steps to d1, e2 and c2, but no diagonal ones. The order of the moves is
  // compared too.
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
  // An object that only names a preset is reported back as that preset's name. A standard game
  // leaves the rules field out, so a client must read its absence as the default.
  const Reply variant =
      service.handle("game/new", {{"rules", {{"preset", "seventeen"}}}, {"level", 1}});
  ASSERT_EQ(variant.status, kStatusOk) << variant.body.dump();
  EXPECT_EQ(variant.body.at("rules"), "seventeen");
  EXPECT_EQ(variant.body.at("geese"), 17);
  const Reply standard = service.handle("game/new", {{"level", 1}});
  EXPECT_FALSE(standard.body.contains("rules"));
}

// Returns the body of a request that is expected to succeed. A failure is recorded but does not
// stop the caller.
json answered(Service& service, std::string_view name, const json& request) {
  const Reply reply = service.handle(name, request);
  EXPECT_EQ(reply.status, kStatusOk) << name << " " << request.dump() << ": " << reply.body.dump();
  return reply.body;
}

// A client builds its choice of rules from the rules request alone: every value it lists is one the
// rules field takes, and a preset's values, given one by one, are that preset.
TEST(ServiceRules, TheRulesRequestListsWhatTheRulesFieldTakes) {
  Service service;
  const json listed = answered(service, "rules", json::object());
  EXPECT_EQ(listed.at("default"), "standard");
  std::vector<std::string> names;
  for (const json& rule : listed.at("rules")) {
    names.push_back(rule.at("name"));
    EXPECT_FALSE(rule.at("about").get<std::string>().empty());
    // Without this an empty list of values would skip the loop below and pass unnoticed.
    ASSERT_FALSE(rule.at("values").empty());
    for (const json& value : rule.at("values")) {
      SCOPED_TRACE(names.back() + "=" + value.get<std::string>());
      // Sends one value at a time, with the other rules left at their defaults, so each listed
      // value must be accepted on its own.
      answered(service, "board", {{"rules", {{names.back(), value}}}});
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"geese", "goose-steps", "lines", "fox-start", "first",
                                             "captures", "fox-wins-below"}));
  std::vector<std::string> presets;
  for (const json& preset : listed.at("presets")) {
    presets.push_back(preset.at("name"));
    EXPECT_EQ(preset.at("rules").size(), names.size());
    const json state = answered(service, "game/new", {{"rules", preset.at("rules")}, {"level", 1}});
    // A standard game has no rules field, so value() falls back to the listed default and the
    // comparison still works for that preset.
    EXPECT_EQ(state.value("rules", listed.at("default")), preset.at("name"));
  }
  EXPECT_EQ(presets, (std::vector<std::string>{"standard", "fifteen", "seventeen"}));
}

// Gives each board line as a step, the difference in columns and in rows between its ends: a line
// from column 3, row 1 to column 4, row 2 becomes (1, 1). A null rules value means that the field
// is not sent at all.
std::vector<std::pair<int, int>> boardLines(Service& service, const json& rules) {
  const json board =
      answered(service, "board", rules.is_null() ? json::object() : json{{"rules", rules}});
  std::vector<std::pair<int, int>> lines;
  for (const json& line : board.at("lines")) {
    const json& from = board.at("squares").at(line.at(0).get<int>());
    const json& to = board.at("squares").at(line.at(1).get<int>());
    lines.emplace_back(to.at("column").get<int>() - from.at("column").get<int>(),
                       to.at("row").get<int>() - from.at("row").get<int>());
  }
  return lines;
}

// The board draws the lines a piece moves along under the rules asked for.
TEST(ServiceRules, TheBoardHasTheLinesOfItsRules) {
  Service service;
  const auto diagonal = [](const std::pair<int, int>& step) {
    return step.first != 0 && step.second != 0;
  };
  const auto drawn = boardLines(service, nullptr);
  const auto orthogonal = boardLines(service, {{"lines", "orthogonal"}});
  EXPECT_EQ(boardLines(service, "seventeen"), drawn);
  auto straight = drawn;
  std::erase_if(straight, diagonal);
  // Proves that the default board does have diagonals; otherwise the comparison after it would
  // hold without testing anything.
  EXPECT_LT(straight.size(), drawn.size());
  EXPECT_EQ(orthogonal, straight);
  const json chosen = answered(service, "board", {{"rules", {{"fox-start", "choose"}}}});
  // When the fox's start is to be chosen, the start position holds the 13 geese and no fox.
  EXPECT_EQ(chosen.at("start"), ".../.../......./......./GGGGGGG/GGG/GGG g");
}

}  // namespace
}  // namespace talvorn::requests
