// The engine's answers as JSON objects, and requests read from JSON: one place for what
// `move --json`, `eval --json`, the HTTP server and the line protocol say, so that all of them
// answer the same request with the same object.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands.hpp"
#include "score_text.hpp"
#include "talvorn/engine.hpp"
#include "talvorn/game/rules.hpp"

namespace talvorn::cli {

// How an option is named in an error message: as the command's flag or as a JSON field.
enum class Naming { Flags, Fields };

// A move request as a person or a program states it; squares still as text.
struct MoveQuery {
  game::Position position;
  int level = kDefaultLevel;
  bool jumpsOnly = false;
  std::string barredGoose;
  std::string barredTarget;  // a square, or "all"
  std::vector<std::string> heldGeese;
  int geeseEvalMode = 0;
};

// The engine's request for the query; a restriction that does not fit the position throws
// UsageError naming the option as `naming` says.
MoveRequest buildMoveRequest(const MoveQuery& query, Naming naming);

// "d2xd4xf4": a root move in the project's notation.
std::string rootMoveNotation(const RootMove& move);

// The object `move --json` prints.
nlohmann::json moveAnswer(const MoveQuery& query, const MoveRequest& request,
                          const MoveResult& result);

struct EvalQuery {
  game::Position position;
  int level = kDefaultLevel;
  int geeseEvalMode = 0;
};

// The evaluation at the level's search depth; detail.terms lists every term with the reason it
// counted or did not.
struct EvalAnswer {
  int searchDepth = 0;
  EvaluationDetail detail;
};

EvalAnswer evaluate(Engine& engine, const EvalQuery& query);
// The object `eval --json` prints.
nlohmann::json evalAnswer(const EvalQuery& query, const EvalAnswer& answer);
// The bits of a single-precision value, as 8 hex digits.
std::string floatBits(float value);

// Requests read from JSON objects under the names the answers use (position, side, level,
// jumps_only, barred_goose, barred_target, held_geese, geese_eval_mode); missing fields take the
// command's defaults, unknown fields are ignored, and anything malformed throws UsageError.
MoveQuery moveQueryFromJson(const nlohmann::json& request);
// Fields of a request object; a missing or null field gives the fallback.
void requireObject(const nlohmann::json& request);
int intField(const nlohmann::json& request, const char* name, int fallback, int lowest,
             int highest);
bool boolField(const nlohmann::json& request, const char* name, bool fallback);
std::string textField(const nlohmann::json& request, const char* name);
EvalQuery evalQueryFromJson(const nlohmann::json& request);
game::Position positionFromJson(const nlohmann::json& request);

}  // namespace talvorn::cli
