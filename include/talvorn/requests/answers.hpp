// The engine's answers as JSON objects: one place for what `move --json`, `eval --json`, the HTTP
// server and the line protocol say, so that all of them answer the same request with the same
// object.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "talvorn/engine.hpp"
#include "talvorn/requests/queries.hpp"

namespace talvorn::requests {

// "d2xd4xf4": a root move in the project's notation.
std::string rootMoveNotation(const RootMove& move);

// The answer to a move request.
nlohmann::json moveAnswer(const MoveQuery& query, const MoveRequest& request,
                          const MoveResult& result);

// The same answer written straight to text, byte for byte what moveAnswer(...).dump() gives, for
// the requests that answer many moves a second. idAt is where a member "id" goes among the others
// in the order a JSON object keeps its keys.
struct AnswerText {
  std::string text;
  std::size_t idAt = 0;
};
AnswerText moveAnswerText(const MoveQuery& query, const MoveRequest& request,
                          const MoveResult& result);

// What one finished pass found, named as the move answer names the same things.
nlohmann::json progressAnswer(const PassProgress& progress);

// The evaluation at the level's search depth; detail.terms lists every term with the reason it
// counted or did not.
struct EvalAnswer {
  int searchDepth = 0;
  EvaluationDetail detail;
};

EvalAnswer evaluate(Engine& engine, const EvalQuery& query);
nlohmann::json evalAnswer(const EvalQuery& query, const EvalAnswer& answer);
// The rules a game may be played by, for a client to offer: each rule with what it decides and its
// values, each preset with its value of every rule, and the preset a game has when none is given.
nlohmann::json rulesAnswer();

// The bits of a single-precision value, as 8 hex digits.
std::string floatBits(float value);

}  // namespace talvorn::requests
