#include "talvorn/requests/answers.hpp"

#include <fmt/core.h>

#include <cstdint>
#include <cstring>

#include "talvorn/game/notation.hpp"
#include "talvorn/passes.hpp"
#include "talvorn/requests/score_text.hpp"

namespace talvorn::requests {

namespace {

using game::Side;
using nlohmann::json;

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
  if (out.contains("fox_trap")) out["fox_trap"]["row"] = d.foxTrapRow;
  if (out.contains("formation")) out["formation"]["fitted"] = d.formation;
  out["reach"]["squares"] = d.reachableSquares;
  return out;
}

}  // namespace

std::string rootMoveNotation(const RootMove& move) {
  const game::Action action{move.from, move.target, move.isCapture() ? move.captured : -1};
  return game::formatAction(action);
}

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
  const json barredTarget = barredGoose.is_null()                    ? json(nullptr)
                            : request.barredTarget == kBarAllTargets ? json("all")
                            : request.barredTarget >= 0 && request.barredTarget < kSquareCount
                                ? json(game::squareName(request.barredTarget))
                                : json(nullptr);
  const Side side = position.toMove;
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
  answer.searchDepth = firstPassDepth(query.level);
  answer.detail = engine.explainEvaluation(game::engineBoard(query.position), foxSide,
                                           static_cast<std::int16_t>(answer.searchDepth),
                                           static_cast<std::int16_t>(query.geeseEvalMode));
  return answer;
}

std::string floatBits(float value) {
  // memcpy rather than std::bit_cast, which emscripten's standard library lacks
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return fmt::format("{:08x}", bits);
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

}  // namespace talvorn::requests
