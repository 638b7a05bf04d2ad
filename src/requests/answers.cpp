/*
 * Turns results into the JSON that answers a request. A move's answer exists in two forms:
 * moveAnswer builds a tree, and moveAnswerText writes the same members straight into a string
 * through TextWriter, so a change to one has to be made in the other. An evaluation takes two
 * steps, evaluate asking the engine and evalAnswer shaping what it returned. The remaining answers
 * report a search's progress and the table of rules.
 */
#include "talvorn/requests/answers.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "talvorn/game/notation.hpp"
#include "talvorn/game/rules.hpp"
#include "talvorn/passes.hpp"
#include "talvorn/requests/json_text.hpp"
#include "talvorn/requests/score_text.hpp"

namespace talvorn::requests {

namespace {

using game::Side;
using nlohmann::json;

// A negative index stands for no square and becomes null.
json squareJson(int square) {
  return square < 0 ? json(nullptr) : json(square);
}

// A step has null as its captured square, and so has a capture whose captured index is negative.
// writeRootMove follows the same rule.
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
  // The code is tested before it is used to reach into squares. At or beyond kSquareCount only
  // kCodeForSquare13 gets through, and squareOfCode then gives the index to look up.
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
  // On an object operator[] adds a missing member, so these two terms are looked for first, lest
  // an absent one appear with nothing but its extra field. reach gets its squares without such a
  // test.
  if (out.contains("fox_trap")) out["fox_trap"]["row"] = d.foxTrapRow;
  if (out.contains("formation")) out["formation"]["fitted"] = d.formation;
  out["reach"]["squares"] = d.reachableSquares;
  return out;
}

}  // namespace

// A step is given -1 as its captured square, whatever move.captured holds.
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
  // Either of the two slots may name no goose. Such a slot is skipped instead of written as null,
  // so the list has zero to two names.
  for (const std::int16_t code : {request.heldGooseA, request.heldGooseB}) {
    if (json goose = gooseJson(position, code); !goose.is_null()) held.push_back(goose);
  }
  const json barredGoose = gooseJson(position, request.barredGoose);
  // A target is reported only along with a barred goose. kBarAllTargets is tested before the range
  // of squares, and a target that is neither gives null. barredTargetName makes the same choices
  // for the text form.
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

namespace {

// The answer's text, written as nlohmann's dump() writes a tree: no spaces, each object's members
// in the order of their keys' bytes (which the writers below keep by hand, and the tests compare).
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  // Whatever comes first inside the new object takes no comma.
  void open() {
    out_.push_back('{');
    first_ = true;
  }
  // A closed object is a finished value, so what follows it at the outer level needs a comma.
  void close() {
    out_.push_back('}');
    first_ = false;
  }
  void openArray() {
    out_.push_back('[');
    first_ = true;
  }
  void closeArray() {
    out_.push_back(']');
    first_ = false;
  }
  // A member's key; its value follows.
  TextWriter& key(std::string_view name) {
    separate();
    out_.push_back('"');
    // The key is copied without escaping, so it must be plain text with no quotes, backslashes or
    // control characters.
    out_.append(name);
    out_.append("\":");
    first_ = true;  // the value takes no comma
    return *this;
  }
  // An element of an array.
  TextWriter& element() {
    separate();
    return *this;
  }

  void null() { put("null"); }
  void boolean(bool value) { put(value ? "true" : "false"); }
  void number(int value) { put(fmt::format_int(value).c_str()); }
  void number(std::uint64_t value) { put(fmt::format_int(value).c_str()); }
  void string(std::string_view text);

  std::size_t size() const { return out_.size(); }

 private:
  void separate() {
    if (!first_) out_.push_back(',');
    first_ = false;
  }
  void put(std::string_view text) {
    out_.append(text);
    first_ = false;
  }

  std::string& out_;
  // True while the next member or element takes no comma. One flag serves any depth of nesting:
  // opening or writing a key sets it, and finishing a value clears it, which is right for the
  // level outside because that level now holds something.
  bool first_ = true;
};

// Appends without going through put, so the flag has to be cleared here as well.
void TextWriter::string(std::string_view text) {
  appendJsonString(out_, text);
  first_ = false;
}

// The keys run captured, from, notation, score, to, which is their byte order. A new member has to
// go in its sorted place.
void writeRootMove(TextWriter& w, const RootMove& move) {
  w.open();
  w.key("captured");
  if (move.isCapture() && move.captured >= 0) {
    w.number(move.captured);
  } else {
    w.null();
  }
  w.key("from").number(move.from);
  w.key("notation").string(rootMoveNotation(move));
  w.key("score").number(move.score);
  w.key("to").number(move.target);
  w.close();
}

void writeOptionalString(TextWriter& w, const std::optional<std::string>& text) {
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

// The goose a restriction names, as gooseJson says it.
std::optional<std::string> gooseName(const game::Position& position, std::int16_t code) {
  const json goose = gooseJson(position, code);
  if (goose.is_null()) return std::nullopt;
  return goose.get<std::string>();
}

// Takes the barred goose as a flag, because without one the target has no meaning and is written
// as null.
std::optional<std::string> barredTargetName(const MoveRequest& request, bool gooseBarred) {
  if (!gooseBarred) return std::nullopt;
  if (request.barredTarget == kBarAllTargets) return "all";
  if (request.barredTarget >= 0 && request.barredTarget < kSquareCount)
    return game::squareName(request.barredTarget);
  return std::nullopt;
}

}  // namespace

// Writes the members of moveAnswer in sorted order in one pass, without building the tree.
// gooseName still goes through gooseJson, so both forms agree on which goose a code names.
AnswerText moveAnswerText(const MoveQuery& query, const MoveRequest& request,
                          const MoveResult& result) {
  AnswerText answer;
  // A guess at the size that saves regrowing the string: 20 ranked moves reserve 1024 + 1920 =
  // 2944 bytes. A longer answer still fits, as the string grows.
  answer.text.reserve(1024 + 96 * static_cast<std::size_t>(result.ranked.count));
  TextWriter w(answer.text);
  const game::Position& position = query.position;
  const Side side = position.toMove;
  const std::optional<std::string> barredGoose = gooseName(position, request.barredGoose);
  w.open();
  w.key("barred_goose");
  writeOptionalString(w, barredGoose);
  w.key("barred_target");
  writeOptionalString(w, barredTargetName(request, barredGoose.has_value()));
  w.key("evaluations").number(result.evaluations);
  w.key("found").boolean(result.found());
  w.key("geese_eval_mode").number(query.geeseEvalMode);
  w.key("held_geese").openArray();
  for (const std::int16_t code : {request.heldGooseA, request.heldGooseB}) {
    if (const std::optional<std::string> goose = gooseName(position, code))
      w.element().string(*goose);
  }
  w.closeArray();
  // An "id" member sorts between held_geese and jumps_only. The comma is not written yet: if the
  // text is 100 bytes long, the comma lands at index 100 and idAt is 101, where a member with its
  // own trailing comma can be put in.
  answer.idAt = w.size() + 1;  // after the comma that ends held_geese
  w.key("jumps_only").boolean(request.jumpsOnly != 0);
  w.key("level").number(query.level);
  w.key("move");
  if (result.found()) {
    writeRootMove(w, result.ranked.moves[0]);
  } else {
    w.null();
  }
  w.key("passes").number(result.passCount);
  w.key("position").string(game::formatPosition(position));
  w.key("ranked").openArray();
  for (const RootMove& move : result.rankedMoves())
    writeRootMove(w.element(), move);
  w.closeArray();
  w.key("score");
  if (result.found()) {
    w.number(result.score);
  } else {
    w.null();
  }
  w.key("score_meaning");
  writeOptionalString(
      w, result.found() ? std::optional(scoreMeaning(result.score, side)) : std::nullopt);
  w.key("side").string(game::sideName(side));
  w.key("status").string(describe(result.status));
  w.close();
  return answer;
}

// Before the search has a move, both move and score are null. The elapsed time is given in seconds
// as a fraction.
json progressAnswer(const PassProgress& progress) {
  return {
      {"passes", progress.passes},
      {"depth", progress.depth},
      {"move", progress.hasMove ? rootMoveJson(progress.best) : json(nullptr)},
      {"score", progress.hasMove ? json(progress.best.score) : json(nullptr)},
      {"evaluations", progress.evaluations},
      {"elapsed", std::chrono::duration<double>(progress.elapsed).count()},
  };
}

// Explains the position at the depth of the level's first pass, and keeps that depth so that
// evalAnswer can report it beside the value.
EvalAnswer evaluate(Engine& engine, const EvalQuery& query) {
  EvalAnswer answer;
  const bool foxSide = query.position.toMove == Side::Fox;
  answer.searchDepth = firstPassDepth(query.level);
  answer.detail = engine.explainEvaluation(game::engineBoard(query.position), foxSide,
                                           static_cast<std::int16_t>(answer.searchDepth),
                                           static_cast<std::int16_t>(query.geeseEvalMode));
  return answer;
}

// All of it comes from the tables of the rules, so a new rule or preset shows up here without a
// change.
nlohmann::json rulesAnswer() {
  nlohmann::json rules = nlohmann::json::array();
  for (const game::RuleDescription& rule : game::ruleDescriptions()) {
    rules.push_back({{"name", rule.name},
                     {"about", rule.about},
                     {"takes", rule.takes},
                     {"values", rule.values}});
  }
  nlohmann::json presets = nlohmann::json::array();
  for (const std::string& name : game::rulePresetNames()) {
    // A json object sorts its keys, so a preset's rules come in key order, while the rules array
    // above keeps the table's order.
    nlohmann::json values = nlohmann::json::object();
    for (const auto& [rule, value] : game::ruleValues(game::rulesPreset(name)))
      values[rule] = value;
    presets.push_back({{"name", name}, {"rules", values}});
  }
  return {
      {"rules", rules}, {"presets", presets}, {"default", game::rulesText(game::kStandardRules)}};
}

// The width of eight keeps leading zeros. 1.0f gives 3f800000, and -0.0f gives 80000000 although
// valueJson writes it as 0.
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
