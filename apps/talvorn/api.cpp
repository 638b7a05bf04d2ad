/*
 * Turns JSON requests for a move or an evaluation into queries, queries into what the engine
 * takes, and the engine's results back into JSON. Field readers check each value's type and range
 * alone; the rules that join several options are checked later, when buildMoveRequest sets them
 * against the position. Input refused on either path throws UsageError. The answers are written
 * from the query together with the result, so both must belong to the same request. No state is
 * kept between calls.
 */
#include "api.hpp"

#include <fmt/core.h>

#include <bit>
#include <cstdint>

#include "cli.hpp"
#include "talvorn/game/engine_player.hpp"
#include "talvorn/game/notation.hpp"
#include "talvorn/passes.hpp"

namespace talvorn::cli {

namespace {

using game::Side;
using nlohmann::json;

// Matches the two slots applyRestrictions fills; raising it without adding a slot there would
// write past the end of that array.
constexpr int kMostHeldGeese = 2;

// ---- option names

struct OptionName {
  const char* flag;
  const char* field;
  // Lets one check serve both kinds of caller: a message says --held-goose under Naming::Flags and
  // held_geese otherwise.
  const char* name(Naming naming) const { return naming == Naming::Flags ? flag : field; }
};

constexpr OptionName kJumpsOnly{"--jumps-only", "jumps_only"};
constexpr OptionName kBarredGoose{"--barred-goose", "barred_goose"};
constexpr OptionName kBarredTarget{"--barred-target", "barred_target"};
constexpr OptionName kHeldGoose{"--held-goose", "held_geese"};

// ---- move requests

int gooseOption(const game::Position& position, const std::string& option,
                const std::string& text) {
  const int square = squareOption(option, text);
  // A restriction on an empty square or on the fox is refused here, so it cannot silently do
  // nothing.
  if (position.squares[square] != game::Piece::Goose)
    throw UsageError(option + ": there is no goose on " + game::squareName(square));
  return square;
}

// Restrictions the query leaves empty keep the values game::moveRequest gave them. A throw can
// leave the request half filled, which is harmless while the caller drops it, as buildMoveRequest
// does.
void applyRestrictions(const MoveQuery& q, Naming n, MoveRequest& request) {
  const bool geese = q.position.toMove == Side::Geese;
  if (q.jumpsOnly && geese)
    throw UsageError(std::string(kJumpsOnly.name(n)) +
                     " applies only when the engine plays the fox");
  request.jumpsOnly = q.jumpsOnly ? 1 : 0;
  // A barred target given alone is not caught here, whoever is to move; the next check refuses it
  // for lacking its goose.
  if ((!q.barredGoose.empty() || !q.heldGeese.empty()) && !geese)
    throw UsageError(fmt::format("{} and {} apply only when the engine plays the geese",
                                 kBarredGoose.name(n), kHeldGoose.name(n)));
  if (q.barredGoose.empty() != q.barredTarget.empty())
    throw UsageError(
        fmt::format("{} and {} go together", kBarredGoose.name(n), kBarredTarget.name(n)));
  if (!q.barredGoose.empty()) {
    request.barredGoose =
        game::gooseCode(gooseOption(q.position, kBarredGoose.name(n), q.barredGoose));
    // The word "all" is tested first because it is no square. Whether the goose could move to a
    // named square is not checked here.
    request.barredTarget =
        q.barredTarget == "all"
            ? kBarAllTargets
            : static_cast<std::int16_t>(squareOption(kBarredTarget.name(n), q.barredTarget));
  }
  // Has to come before the loop below, which indexes the slots without a check of its own.
  if (q.heldGeese.size() > kMostHeldGeese)
    throw UsageError(std::string(kHeldGoose.name(n)) + ": at most two geese can be held");
  // Filled in the order given: with one held goose only heldGooseA is set.
  std::int16_t* held[] = {&request.heldGooseA, &request.heldGooseB};
  for (std::size_t i = 0; i < q.heldGeese.size(); ++i)
    *held[i] = game::gooseCode(gooseOption(q.position, kHeldGoose.name(n), q.heldGeese[i]));
}

// Any negative square stands for none and becomes null.
json squareJson(int square) {
  return square < 0 ? json(nullptr) : json(square);
}

json rootMoveJson(const RootMove& move) {
  return {{"from", move.from},
          {"to", move.target},
          {"captured", move.isCapture() ? squareJson(move.captured) : nullptr},
          {"score", move.score},
          {"notation", rootMoveNotation(move)}};
}

// The goose a restriction of the request names, by its square; null when the code names no goose
// on the board (which switches the restriction off).
json gooseJson(const game::Position& position, std::int16_t code) {
  // The code of square 13 is let through by name, as the range test alone may not admit it. Other
  // codes outside the board return before they can become an index into the squares.
  if (code < 0 || (code >= kSquareCount && code != game::kCodeForSquare13)) return nullptr;
  const int square = game::squareOfCode(code);
  if (position.squares[square] != game::Piece::Goose) return nullptr;
  return game::squareName(square);
}

// A zero is written as 0, never as -0.0: a term of -0 adds nothing. The bits field keeps the
// value's exact pattern.
json valueJson(float value) {
  return value == 0 ? 0.0f : value;
}

json termsJson(const EvaluationDetail& d) {
  json out = json::object();
  for (const EvaluationTerm& term : d.terms)
    out[term.key] = {{"used", term.counted}, {"value", valueJson(term.value)}};
  // The contains tests matter because operator[] would create a missing term, leaving an entry
  // with neither "used" nor "value".
  if (out.contains("fox_trap")) out["fox_trap"]["row"] = d.foxTrapRow;
  if (out.contains("formation")) out["formation"]["fitted"] = d.formation;
  // Not guarded like the two above: "reach" is created here if no term has that key.
  out["reach"]["squares"] = d.reachableSquares;
  return out;
}

// ---- JSON requests

const json* field(const json& request, const char* name) {
  // An explicit null counts as a field left out. The pointer points into the request, so it must
  // not outlive it.
  const auto it = request.find(name);
  return it == request.end() || it->is_null() ? nullptr : &*it;
}

// A square as a name ("c5") or as its number.
std::string squareText(const json& value, const char* name) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  throw UsageError(fmt::format("{}: expected a square such as \"c5\" or 22", name));
}

std::string squareField(const json& request, const char* name) {
  // Missing gives an empty text, which applyRestrictions takes as no restriction.
  const json* value = field(request, name);
  return value == nullptr ? "" : squareText(*value, name);
}

std::vector<std::string> squaresField(const json& request, const char* name) {
  const json* value = field(request, name);
  if (value == nullptr) return {};
  // A lone square may stand without its array: "c5" reads as ["c5"]. A null inside an array is
  // refused, though a null field is not.
  if (!value->is_array()) return {squareText(*value, name)};
  std::vector<std::string> squares;
  for (const json& item : *value)
    squares.push_back(squareText(item, name));
  return squares;
}

}  // namespace

void requireObject(const json& request) {
  // Without this check field() would find nothing in an array or a number, and the request would
  // pass as one with every field left out.
  if (!request.is_object()) throw UsageError("the request must be a JSON object");
}

int intField(const json& request, const char* name, int fallback, int lowest, int highest) {
  const json* value = field(request, name);
  if (value == nullptr) return fallback;
  // Compared in 64 bits before narrowing: 4294967297 is refused, where a cast to int first would
  // make it 1. A number written 5.0 is not an integer here. The fallback is returned unchecked.
  if (!value->is_number_integer() || value->get<std::int64_t>() < lowest ||
      value->get<std::int64_t>() > highest)
    throw UsageError(
        fmt::format("{}: expected a whole number from {} to {}", name, lowest, highest));
  return static_cast<int>(value->get<std::int64_t>());
}

bool boolField(const json& request, const char* name, bool fallback) {
  const json* value = field(request, name);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) throw UsageError(fmt::format("{}: expected true or false", name));
  return value->get<bool>();
}

std::string textField(const json& request, const char* name) {
  const json* value = field(request, name);
  if (value == nullptr) return "";
  if (!value->is_string()) throw UsageError(fmt::format("{}: expected a string", name));
  return value->get<std::string>();
}

MoveRequest buildMoveRequest(const MoveQuery& query, Naming naming) {
  MoveRequest request = game::moveRequest(
      query.position, game::EngineOptions{query.level, query.geeseEvalMode}, false);
  applyRestrictions(query, naming, request);
  return request;
}

std::string rootMoveNotation(const RootMove& move) {
  // Here -1 stands for no capture, whatever move.captured holds.
  const game::Action action{move.from, move.target, move.isCapture() ? move.captured : -1};
  return game::formatAction(action);
}

// Restrictions are shown from the encoded request, not from the query's text, so the answer tells
// what the engine was given.
json moveAnswer(const MoveQuery& query, const MoveRequest& request, const MoveResult& result) {
  json ranked = json::array();
  for (const RootMove& move : result.rankedMoves())
    ranked.push_back(rootMoveJson(move));
  const game::Position& position = query.position;
  json held = json::array();
  for (const std::int16_t code : {request.heldGooseA, request.heldGooseB}) {
    if (json goose = gooseJson(position, code); !goose.is_null()) held.push_back(goose);
  }
  const json barredGoose = gooseJson(position, request.barredGoose);
  // The target is null without a goose to bar. The test for kBarAllTargets precedes the range
  // test, so the marker is never looked up as a square.
  const json barredTarget = barredGoose.is_null()                    ? json(nullptr)
                            : request.barredTarget == kBarAllTargets ? json("all")
                            : request.barredTarget >= 0 && request.barredTarget < kSquareCount
                                ? json(game::squareName(request.barredTarget))
                                : json(nullptr);
  const Side side = position.toMove;
  // The first ranked move is read only when a move was found; otherwise move, score and
  // score_meaning are null.
  return {
      {"position", game::formatPosition(position)},
      {"side", game::sideName(side)},
      {"level", query.level},
      {"jumps_only", request.jumpsOnly != 0},
      {"barred_goose", barredGoose},
      {"barred_target", barredTarget},
      {"held_geese", held},
      {"geese_eval_mode", query.geeseEvalMode},
      {"status", describe(result.status)},
      {"found", result.found()},
      {"move", result.found() ? rootMoveJson(result.ranked.moves[0]) : json(nullptr)},
      {"score", result.found() ? json(result.score) : json(nullptr)},
      {"score_meaning", result.found() ? json(scoreMeaning(result.score, side)) : json(nullptr)},
      {"evaluations", result.evaluations},
      {"passes", result.passCount},
      {"ranked", ranked},
  };
}

EvalAnswer evaluate(Engine& engine, const EvalQuery& query) {
  EvalAnswer answer;
  const bool foxSide = query.position.toMove == Side::Fox;
  // Kept in the answer as well as passed on, since evalAnswer reports the depth the evaluation was
  // made for.
  answer.searchDepth = firstPassDepth(query.level);
  answer.detail = engine.explainEvaluation(game::engineBoard(query.position), foxSide,
                                           static_cast<std::int16_t>(answer.searchDepth),
                                           static_cast<std::int16_t>(query.geeseEvalMode));
  return answer;
}

std::string floatBits(float value) {
  // Padded to eight digits: 1.0 gives 3f800000, and -0.0 gives 80000000 although "value" shows 0.
  return fmt::format("{:08x}", std::bit_cast<std::uint32_t>(value));
}

json evalAnswer(const EvalQuery& query, const EvalAnswer& answer) {
  const EvaluationDetail& d = answer.detail;
  return {
      {"position", game::formatPosition(query.position)},
      {"side", game::sideName(query.position.toMove)},
      {"level", query.level},
      {"search_depth", answer.searchDepth},
      {"geese_eval_mode", query.geeseEvalMode},
      {"value", valueJson(d.value)},
      {"bits", floatBits(d.value)},
      {"decided_by_trap", d.decidedByTrap},
      {"terms", termsJson(d)},
  };
}

game::Position positionFromJson(const json& request) {
  requireObject(request);
  const std::string text = textField(request, "position");
  // An empty or missing position becomes no words at all rather than one empty word; any other
  // text goes on whole as a single word.
  const std::vector<std::string> words =
      text.empty() ? std::vector<std::string>{} : std::vector<std::string>{text};
  return positionArgument(words, textField(request, "side"));
}

MoveQuery moveQueryFromJson(const json& request) {
  MoveQuery q;
  // Read first because it also checks that the request is an object, which the readers below rely
  // on.
  q.position = positionFromJson(request);
  q.level = intField(request, "level", kDefaultLevel, 0, kMaxLevel);
  q.jumpsOnly = boolField(request, "jumps_only", false);
  q.barredGoose = squareField(request, "barred_goose");
  q.barredTarget = squareField(request, "barred_target");
  q.heldGeese = squaresField(request, "held_geese");
  q.geeseEvalMode =
      intField(request, "geese_eval_mode", 0, kLowestGeeseEvalMode, kHighestGeeseEvalMode);
  return q;
}

// Level and mode have the same defaults and ranges as in moveQueryFromJson. Restriction fields are
// not read, so sending them changes nothing and raises no error.
EvalQuery evalQueryFromJson(const json& request) {
  EvalQuery q;
  q.position = positionFromJson(request);
  q.level = intField(request, "level", kDefaultLevel, 0, kMaxLevel);
  q.geeseEvalMode =
      intField(request, "geese_eval_mode", 0, kLowestGeeseEvalMode, kHighestGeeseEvalMode);
  return q;
}

}  // namespace talvorn::cli
